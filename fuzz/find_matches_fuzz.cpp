// The matches find highlights in view (history::MatchesIn), for any text,
// any pattern and either mode, against a plain search: every offset where
// the pattern's bytes follow, only at character starts for a text pattern
// (the store's pair table decides them), and without matchCase the Latin
// letters of the pattern match either case, except a trail of the pattern's
// own pairs.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "memo/tools/core/text_search.h"
#include "tests/memo/textstore/reference_text.h"

namespace {

const textstore::PairTable &Pairs()
{
    static const textstore::PairTable pairs(kTestEncoding);
    return pairs;
}

// Offsets in bytes where a character starts.
std::vector<bool> CharacterStarts(const std::string &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    std::vector<bool> starts(bytes.size(), false);
    for (std::size_t i = 0; i < bytes.size(); i += i + 1 < bytes.size() && Pairs()(p[i], p[i + 1]) ? 2 : 1)
        starts[i] = true;
    return starts;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::vector<std::size_t> ModelMatches(const std::string &text, const history::SearchPattern &pattern)
{
    const std::string &pat = pattern.bytes;
    // Pattern bytes that fold: letters that are no trail of the pattern's own pairs.
    std::vector<bool> folds(pat.size(), false);
    const std::vector<bool> patternStarts = CharacterStarts(pat);
    for (std::size_t k = 0; k < pat.size(); ++k)
        folds[k] = !pattern.matchCase && IsLetter(pat[k]) && patternStarts[k];
    const std::vector<bool> starts = CharacterStarts(text);
    std::vector<std::size_t> found;
    for (std::size_t s = 0; !pat.empty() && s + pat.size() <= text.size(); ++s) {
        if (!pattern.anyByte && !starts[s])
            continue;
        bool equal = true;
        for (std::size_t k = 0; k < pat.size() && equal; ++k)
            equal = folds[k] ? Lower(text[s + k]) == Lower(pat[k]) : text[s + k] == pat[k];
        if (equal)
            found.push_back(s);
    }
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    history::SearchPattern pattern;
    pattern.matchCase = input.ConsumeBool();
    pattern.anyByte = input.ConsumeBool();
    pattern.bytes = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 12));
    const std::string text = input.ConsumeRemainingBytesAsString();
    const std::vector<std::size_t> got = history::MatchesIn(text.data(), text.size(), pattern, Pairs());
    FUZZ_CHECK(got == ModelMatches(text, pattern));
    return 0;
}
