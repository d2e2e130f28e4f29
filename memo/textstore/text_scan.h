// Scanning the memo's bytes: characters (single bytes and lead/trail pairs),
// line breaks and paragraph starts (at line starts and at soft cuts in long
// lines).  The scan only stops at caret stops, so a scan can be resumed, and a
// block cut there can be scanned on its own from the state carried to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memo/textstore/encoding.h"

namespace textstore {

enum ByteKind : uint8_t { kPlain, kLead, kCr, kLf };

// What the bytes before a caret stop leave for the bytes after it.
struct ScanState {
    uint32_t toCut = 0;    // bytes from here to the line's next nominal soft cut (when !lineStart)
    bool lineStart = true; // the next byte begins a line (offset 0 or after a break)
    bool operator==(const ScanState &o) const { return lineStart == o.lineStart && (lineStart || toCut == o.toCut); }
    bool operator!=(const ScanState &o) const { return !(*this == o); }
};

// A paragraph start inside a block, with the pairs that begin before it in that block.
struct Mark {
    uint32_t offset;
    uint32_t pairsBefore;
};

// An encoding compiled for scanning: the kind of every byte, and which lead
// and trail bytes form one character as a bit table (the scan asks for nearly
// every byte of random data).  A CR or LF is never a trail, so a break stays a
// break whatever the pair rule says.
class PairTable {
public:
    explicit PairTable(const Encoding &encoding)
    {
        for (unsigned b = 0; b < 256; ++b) {
            const auto c = static_cast<unsigned char>(b);
            kinds_[b] = c == '\r' ? kCr : c == '\n' ? kLf : encoding.leads.Contains(c) ? kLead : kPlain;
        }
        for (unsigned lead = encoding.leads.first; lead <= encoding.leads.last; ++lead)
            for (unsigned trail = 0; trail < 256; ++trail)
                if (kinds_[trail] <= kLead &&
                    encoding.isPair(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)))
                    bits_[(lead << 8 | trail) >> 6] |= uint64_t(1) << (trail & 63);
    }
    ByteKind KindOf(unsigned char b) const { return kinds_[b]; }
    bool operator()(unsigned char lead, unsigned char trail) const
    {
        const unsigned index = unsigned(lead) << 8 | trail;
        return (bits_[index >> 6] >> (index & 63)) & 1;
    }

private:
    ByteKind kinds_[256];
    uint64_t bits_[1024] = {};
};

// Length of the caret unit at p[i] (a pair or a CR LF is 2, anything else 1),
// deciding on the bytes in p[0, n) only: n must be a caret stop or the text's end.
inline size_t StopLength(const unsigned char *p, size_t n, size_t i, const PairTable &pairs)
{
    const unsigned char b = p[i];
    if (i + 1 < n) {
        if (pairs(b, p[i + 1]) || (b == '\r' && p[i + 1] == '\n'))
            return 2;
    }
    return 1;
}

// What follows the last byte given to a scan.
enum class Ending {
    kMoreMayFollow, // the text goes on: a lead or CR as the last byte waits for the next byte
    kAtStop,        // a caret stop or the text's end: the last byte is decided on what is at hand
};

// Reads text under one store's rules (its pair table and paragraph size),
// carrying the scan state from caret stop to caret stop and counting the
// pairs it passes.
class Scanner {
public:
    Scanner(const PairTable &pairs, uint32_t paragraphBytes, ScanState state = ScanState())
        : pairs_(&pairs), paragraphBytes_(paragraphBytes), state_(state)
    {
    }

    const ScanState &State() const { return state_; }
    // Pairs begun in the bytes scanned so far.
    uint32_t PairCount() const { return pairCount_; }

    // Scans p[0, n), stopping at the first caret stop at or past limit.
    // Calls onParagraph(offset, pairsBefore) for every paragraph start, where
    // pairsBefore counts from this scanner's start; returns the bytes consumed.
    template <class OnParagraph>
    size_t Scan(const unsigned char *p, size_t n, size_t limit, Ending ending, OnParagraph &&onParagraph);

private:
    const PairTable *pairs_;
    uint32_t paragraphBytes_;
    ScanState state_;
    uint32_t pairCount_ = 0;
};

template <class OnParagraph>
size_t Scanner::Scan(const unsigned char *p, size_t n, size_t limit, Ending ending, OnParagraph &&onParagraph)
{
    const PairTable &pairs = *pairs_;
    ScanState &st = state_;
    uint32_t &pairCount = pairCount_;
    const bool atEnd = ending == Ending::kAtStop;
    const size_t end = n < limit ? n : limit;
    size_t i = 0;
    while (i < end) {
        // Up to the next nominal cut, only breaks matter; pairs are counted without
        // branching on the data (random bytes would defeat branch prediction).
        if (!st.lineStart && st.toCut > 0) {
            const size_t stop = end - i < st.toCut ? end : i + st.toCut;
            const size_t last = stop < n - 1 ? stop : n - 1; // bytes whose next byte is at hand
            size_t j = i;
            uint32_t found = 0;
            bool trail = false; // byte j is the second of a pair
            for (; j < last; ++j) {
                const unsigned char b = p[j];
                if (pairs.KindOf(b) >= kCr)
                    break;
                const bool start = !trail & pairs(b, p[j + 1]);
                found += start;
                trail = start;
            }
            if (trail) {
                if (j == stop) {
                    // The pair's trail is at the stop: leave the pair to the cut rule below.
                    --j;
                    --found;
                } else {
                    ++j;
                }
            }
            pairCount += found;
            st.toCut -= uint32_t(j - i);
            i = j;
            if (i >= end)
                break;
        }
        const unsigned char b = p[i];
        const ByteKind k = pairs.KindOf(b);
        if ((k == kLead || k == kCr) && i + 1 >= n && !atEnd)
            break;
        bool cut = false;
        if (st.lineStart) {
            onParagraph(i, pairCount);
            st.lineStart = false;
            st.toCut = paragraphBytes_;
        } else if (st.toCut == 0) {
            st.toCut = paragraphBytes_;
            cut = true;
        }
        if (k == kLf) {
            st.lineStart = true;
            ++i;
        } else if (k == kCr) {
            i += (i + 1 < n && p[i + 1] == '\n') ? 2 : 1;
            st.lineStart = true;
        } else if (i + 1 < n && pairs(b, p[i + 1])) {
            // A cut that would fall on the trail moves to the lead.
            if (cut || st.toCut == 1) {
                onParagraph(i, pairCount);
                if (!cut)
                    st.toCut = paragraphBytes_ + 1;
            }
            st.toCut -= 2;
            ++pairCount;
            i += 2;
        } else {
            if (cut)
                onParagraph(i, pairCount);
            --st.toCut;
            ++i;
        }
    }
    return i;
}

} // namespace textstore
