// A slow, plainly written model of the memo's text for the store's tests: it
// scans the whole string for every question.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "memo/textstore/text_store.h"

// Pairs like GBK (lead 0x81-0xFE, trail 0x40-0xFE but 0x7F), with a few
// combinations refused so that invalid pairs occur too.
inline bool TestPairs(unsigned char lead, unsigned char trail)
{
    return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F && (lead + trail) % 11 != 0;
}
inline constexpr textstore::Encoding kTestEncoding{textstore::kGbkLeads, TestPairs};

struct ReferenceText {
    std::string text;
    std::size_t paragraphBytes;
    std::vector<bool> trail;     // byte i is the second of a pair
    std::vector<uint64_t> stops; // caret stops, 0 and size included
    std::vector<uint64_t> positionOfStop;
    std::vector<textstore::Paragraph> paragraphs;
    uint64_t pairs = 0;

    ReferenceText(std::string t, std::size_t paragraphBytes) : text(std::move(t)), paragraphBytes(paragraphBytes)
    {
        const std::size_t n = text.size();
        auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
        trail.assign(n + 1, false);
        for (std::size_t i = 0; i < n;) {
            if (i + 1 < n && at(i + 1) != '\r' && at(i + 1) != '\n' && TestPairs(at(i), at(i + 1))) {
                trail[i + 1] = true;
                ++pairs;
                i += 2;
            } else {
                ++i;
            }
        }
        uint64_t position = 0;
        for (std::size_t i = 0; i <= n; ++i) {
            const bool insideCrLf = i > 0 && i < n && at(i - 1) == '\r' && at(i) == '\n';
            if (!trail[i] && !insideCrLf) {
                stops.push_back(i);
                positionOfStop.push_back(position);
            }
            if (i < n && !trail[i])
                ++position;
        }
        // Lines: content [s, e), then the break [e, next line start).
        std::size_t s = 0;
        for (;;) {
            std::size_t e = s;
            while (e < n && at(e) != '\r' && at(e) != '\n')
                ++e;
            std::size_t next = e;
            if (e < n)
                next = (at(e) == '\r' && e + 1 < n && at(e + 1) == '\n') ? e + 2 : e + 1;
            std::vector<uint64_t> starts{s};
            for (std::size_t c = s + paragraphBytes; c < e; c += paragraphBytes)
                starts.push_back(trail[c] ? c - 1 : c);
            for (std::size_t k = 0; k < starts.size(); ++k) {
                const uint64_t end = k + 1 < starts.size() ? starts[k + 1] : next;
                const uint64_t contentEnd = k + 1 < starts.size() ? end : e;
                paragraphs.push_back({paragraphs.size(), starts[k], contentEnd, end});
            }
            if (e == n)
                break;
            s = next;
        }
    }

    uint64_t Positions() const { return text.size() - pairs; }
    uint64_t StopAtOrBefore(uint64_t x) const { return *(std::upper_bound(stops.begin(), stops.end(), x) - 1); }
    uint64_t NextStop(uint64_t x) const
    {
        auto it = std::upper_bound(stops.begin(), stops.end(), x);
        return it == stops.end() ? text.size() : *it;
    }
    uint64_t PrevStop(uint64_t x) const
    {
        auto it = std::lower_bound(stops.begin(), stops.end(), x);
        return it == stops.begin() ? 0 : *(it - 1);
    }
    uint64_t PositionOfOffset(uint64_t x) const
    {
        // Inside a pair: the pair's position; between CR and LF: one past the CR.
        std::size_t k = std::size_t(std::upper_bound(stops.begin(), stops.end(), x) - stops.begin()) - 1;
        return positionOfStop[k] + (stops[k] < x && text[stops[k]] == '\r' ? 1 : 0);
    }
    uint64_t OffsetOfPosition(uint64_t p) const
    {
        std::size_t k =
            std::size_t(std::upper_bound(positionOfStop.begin(), positionOfStop.end(), p) - positionOfStop.begin()) - 1;
        return stops[k];
    }
    const textstore::Paragraph &ParagraphOf(uint64_t x) const
    {
        for (const auto &p : paragraphs)
            if (x >= p.start && x < p.end)
                return p;
        return paragraphs.back();
    }
};
