#include "memo/tools/core/pattern_matcher.h"

#include <cstring>

namespace history::detail {

PatternMatcher::PatternMatcher(const SearchPattern &pattern, const textstore::PairTable &pairs)
    : bytes_(pattern.bytes), folded_(pattern.bytes), foldMask_(pattern.bytes.size(), '\0'), size_(pattern.bytes.size()),
      anyByte_(pattern.anyByte), folds_(false)
{
    if (pattern.matchCase)
        return;
    const auto *b = reinterpret_cast<const unsigned char *>(bytes_.data());
    for (std::size_t i = 0; i < size_;) {
        if (i + 1 < size_ && pairs(b[i], b[i + 1])) {
            i += 2; // a pair's trail is matched as it is, letter or not
            continue;
        }
        const unsigned char lower = b[i] | 0x20;
        if (lower >= 'a' && lower <= 'z') {
            folded_[i] = char(lower);
            foldMask_[i] = 0x20;
            folds_ = true;
        }
        ++i;
    }
}

bool PatternMatcher::EqualAt(const unsigned char *p) const
{
    if (!folds_)
        return std::memcmp(p, bytes_.data(), size_) == 0;
    for (std::size_t i = 0; i < size_; ++i)
        if (char(p[i] | foldMask_[i]) != folded_[i])
            return false;
    return true;
}

bool CharacterStarts::IsStart(std::size_t i)
{
    if (i < known_)
        known_ = 0;
    std::size_t s = i;
    while (s > known_ && pairs_.KindOf(p_[s - 1]) == textstore::kLead)
        --s;
    while (s < i)
        s += (s + 1 < n_ && pairs_(p_[s], p_[s + 1])) ? 2 : 1;
    known_ = s == i ? i : i - 1;
    return s == i;
}

} // namespace history::detail
