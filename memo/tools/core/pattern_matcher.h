// Finding a search pattern in a run of bytes: candidates by the pattern's
// first and last byte sixteen positions at a time, then a full comparison,
// then (for text) whether the candidate starts a character.  Used by the
// search workers and by MatchesIn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "memo/textstore/text_scan.h"
#include "memo/tools/core/text_search.h"

namespace history::detail {

class PatternMatcher {
public:
    PatternMatcher(const SearchPattern &pattern, const textstore::PairTable &pairs);

    std::size_t Size() const { return size_; }
    bool AnyByte() const { return anyByte_; }
    // Whether the pattern's bytes are at p (Size() bytes readable).
    bool EqualAt(const unsigned char *p) const;
    // Calls found(i) for each i in [begin, end), ascending, where the pattern's
    // bytes are at p + i; p[begin, end + Size() - 1) must be readable.  Stops
    // when found returns false.
    template <class Found>
    void ForEachEqual(const unsigned char *p, std::size_t begin, std::size_t end, Found &&found) const;

private:
    bool Candidate(unsigned char first, unsigned char last) const;

    std::string bytes_;
    std::string folded_;   // bytes_ with the letters that match either case in lower case
    std::string foldMask_; // 0x20 where a letter matches either case, else 0
    std::size_t size_;
    bool anyByte_;
    bool folds_; // some letter matches either case
};

// Which offsets of a block start a character.  The block starts at a caret
// stop.  A byte that cannot lead a pair ends a character, so the byte after it
// starts one: a question walks back over lead bytes only, then pairs forward.
// Ascending questions cost nothing more than one pass over the block.
class CharacterStarts {
public:
    CharacterStarts(const unsigned char *p, std::size_t n, const textstore::PairTable &pairs)
        : p_(p), n_(n), pairs_(pairs)
    {
    }
    bool IsStart(std::size_t i);

private:
    const unsigned char *p_;
    std::size_t n_;
    const textstore::PairTable &pairs_;
    std::size_t known_ = 0; // a character start at or before the last question
};

template <class Found>
void PatternMatcher::ForEachEqual(const unsigned char *p, std::size_t begin, std::size_t end, Found &&found) const
{
    const std::size_t last = size_ - 1;
    std::size_t i = begin;
#ifdef __SSE2__
    if (end > begin) {
        const __m128i firstMask = _mm_set1_epi8(foldMask_[0]), firstWant = _mm_set1_epi8(folded_[0]);
        const __m128i lastMask = _mm_set1_epi8(foldMask_[last]), lastWant = _mm_set1_epi8(folded_[last]);
        for (; end - i >= 16; i += 16) {
            const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)), firstMask);
            const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + last)), lastMask);
            unsigned bits =
                unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, firstWant), _mm_cmpeq_epi8(b, lastWant))));
            while (bits) {
                const unsigned k = unsigned(__builtin_ctz(bits));
                bits &= bits - 1;
                if (EqualAt(p + i + k) && !found(i + k))
                    return;
            }
        }
    }
#endif
    for (; i < end; ++i)
        if (Candidate(p[i], p[i + last]) && EqualAt(p + i) && !found(i))
            return;
}

inline bool PatternMatcher::Candidate(unsigned char first, unsigned char last) const
{
    return char(first | foldMask_[0]) == folded_[0] && char(last | foldMask_[size_ - 1]) == folded_[size_ - 1];
}

} // namespace history::detail
