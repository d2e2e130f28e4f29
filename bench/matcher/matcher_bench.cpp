// The stream matcher on a flood: a device's log (time stamp, level, module,
// values, a random id and CRC per line, CR LF) with AT replies and binary
// frames among the lines, fed in 4 KiB chunks, under a panel's rules of every
// kind (literal, hex with wildcards, regex; a third each).  Prints, per rule
// count (10 and 100; 100 with one rule written a costly way, "^\S+ \S+" in
// front of what it looks for; 100 of one kind at a time):
//   rate     MB per second of the thread's CPU time (goal with 100 rules: at
//            least 1000) and of the wall clock; matches reported
//   engine   Hyperscan alone on the same set and chunks (no overlap
//            filtering), for what the matcher adds
//   compile  the set's compile time; the stream state's and the scratch
//            space's sizes
// and, for the cost of Hyperscan's start of match, the 100-rule set's
// regexes scanned by Hyperscan alone with and without HS_FLAG_SOM_LEFTMOST
// (the regexes it refuses are counted and left out of both).
// `each` instead prints Hyperscan's rate and match ends for each rule of the
// 100-rule mixed set alone.
// Usage: matcher_bench [MiB [each]]   (default 256)
#include <hs.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/masked_hex.h"
#include "codec/stream_matcher.h"

namespace {

using namespace codec;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 4096;
constexpr std::size_t kPatternBytes = 32u << 20; // made once, fed over and over

double ThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

unsigned Below(std::mt19937 &random, unsigned limit) { return static_cast<unsigned>(random() % limit); }

// The flood: levels as a working device logs them (ERROR 2 in 100 lines,
// each followed by its code), an AT reply about every 200 lines and a binary
// frame about every 100.
std::string MakeFlood(std::size_t size)
{
    static const char *const kModules[] = {"sensor", "motor", "net", "power", "storage"};
    std::mt19937 random(42);
    std::string out;
    out.reserve(size + 256);
    char line[256];
    for (unsigned n = 0; out.size() < size; ++n) {
        const unsigned ms = n * 7;
        const unsigned roll = Below(random, 100);
        const char *level = roll < 2 ? "ERROR" : roll < 6 ? "WARN" : roll < 15 ? "DEBUG" : "INFO";
        const int written = std::snprintf(
            line, sizeof line, "2024-05-01 %02u:%02u:%02u.%03u [%s] %s %u: temp=%u.%u hum=%u id=%08x crc=%04X\r\n",
            ms / 3600000 % 24, ms / 60000 % 60, ms / 1000 % 60, ms % 1000, level, kModules[Below(random, 5)],
            Below(random, 64), 15 + Below(random, 50), Below(random, 10), Below(random, 100), Below(random, ~0u),
            Below(random, 65536));
        out.append(line, static_cast<std::size_t>(written));
        if (roll < 2)
            out += "ERR:" + std::to_string(Below(random, 1000)) + "\r\n";
        if (Below(random, 200) == 0)
            out += "+CSQ: " + std::to_string(Below(random, 32)) + ",99\r\nOK\r\n";
        if (Below(random, 100) == 0) {
            out += "\x01\x03\x04"; // a register read's answer, binary
            for (int k = 0; k < 6; ++k)
                out += static_cast<char>(random());
        }
    }
    out.resize(size);
    return out;
}

// Rules as a panel might have them: a few that match often, most rarely.
std::vector<MatchPattern> Rules(std::size_t count, int kinds, bool costly = false)
{
    static const char *const kLiterals[] = {"ERROR", "OK\r\n", "+CSQ:", "[WARN] motor", "TIMEOUT", "overheat"};
    static const char *const kMasks[] = {"01 03 04 ?? ?? ?? ?? ?? ??", "01 06 00 ?? ?? ??", "AA 55 ?? 01",
                                         "0D 0A 01 03 ??", "7E ?? ?? 7E"};
    static const char *const kRegexes[] = {"ERR(OR)?:\\d+",
                                           "temp=6\\d\\.\\d",
                                           "\\+CSQ: \\d+,\\d+",
                                           "id=0000[0-9a-f]{4}",
                                           "\\[ERROR\\] power \\d+:",
                                           "hum=9[5-9] id",
                                           "\\x01\\x03\\x04.{4}[\\x00-\\x0f]",
                                           "crc=FF[0-9A-F]{2}\\r$",
                                           "\\x01\\x03.{2,250}\\r\\n"};
    std::vector<MatchPattern> rules;
    if (costly) // the same rule as "\\[ERROR\\] power \\d+:" would be, written the slow way
        rules.push_back(RegexPattern(0, "^\\S+ \\S+ \\[ERROR\\] power \\d+:"));
    char text[96];
    for (std::size_t i = 0; rules.size() < count; ++i) {
        const int kind = kinds == 3 ? static_cast<int>(i % 3) : kinds;
        const std::size_t variant = kinds == 3 ? i / 3 : i;
        const int id = static_cast<int>(rules.size());
        if (kind == 0) {
            if (variant < std::size(kLiterals))
                rules.push_back(LiteralPattern(id, kLiterals[variant]));
            else {
                std::snprintf(text, sizeof text, "code=E%03zu", variant);
                rules.push_back(LiteralPattern(id, text));
            }
        } else if (kind == 1) {
            if (variant < std::size(kMasks))
                rules.push_back(MaskedPattern(id, ParseMaskedHex(kMasks[variant]).bytes));
            else {
                std::snprintf(text, sizeof text, "7E %02zX ?? ?? %02zX 7E", variant, 255 - variant);
                rules.push_back(MaskedPattern(id, ParseMaskedHex(text).bytes));
            }
        } else {
            if (variant < std::size(kRegexes))
                rules.push_back(RegexPattern(id, kRegexes[variant]));
            else {
                std::snprintf(text, sizeof text, "sensor %zu: temp=%zu\\.\\d+", variant % 64, 20 + variant % 40);
                rules.push_back(RegexPattern(id, text));
            }
        }
    }
    return rules;
}

struct Rate {
    double cpuMBps;
    double wallMBps;
};

template <typename FeedChunk>
Rate Measure(const std::string &flood, std::size_t total, FeedChunk &&feed)
{
    const double cpu0 = ThreadSeconds();
    const Clock::time_point wall0 = Clock::now();
    for (std::size_t done = 0; done < total; done += kChunk)
        feed(flood.data() + done % flood.size(), kChunk);
    const double cpu = ThreadSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    return {double(total) / 1e6 / cpu, double(total) / 1e6 / wall};
}

int OnMatch(unsigned, unsigned long long, unsigned long long, unsigned, void *context)
{
    ++*static_cast<std::size_t *>(context);
    return 0;
}

// Hyperscan alone over the flood: the database's stream, every match counted.
Rate EngineRate(const hs_database_t *db, const std::string &flood, std::size_t total, std::size_t &matches)
{
    hs_scratch_t *scratch = nullptr;
    hs_stream_t *stream = nullptr;
    if (hs_alloc_scratch(db, &scratch) != HS_SUCCESS || hs_open_stream(db, 0, &stream) != HS_SUCCESS)
        std::abort();
    matches = 0;
    const Rate rate = Measure(flood, total, [&](const char *data, std::size_t size) {
        hs_scan_stream(stream, data, static_cast<unsigned>(size), 0, scratch, OnMatch, &matches);
    });
    hs_close_stream(stream, scratch, nullptr, nullptr);
    hs_free_scratch(scratch);
    return rate;
}

void RunRules(const char *label, const std::vector<MatchPattern> &rules, const std::string &flood, std::size_t total)
{
    const Clock::time_point compile0 = Clock::now();
    const std::shared_ptr<const PatternSet> set = PatternSet::Compile(rules);
    const double compileMs = std::chrono::duration<double, std::milli>(Clock::now() - compile0).count();
    std::size_t variable = 0;
    for (std::size_t i = 0; i < set->Size(); ++i)
        variable += set->CompiledAt(i).minWidth != set->CompiledAt(i).maxWidth;

    StreamMatcher matcher(set);
    std::vector<Match> matches;
    std::size_t reported = 0;
    const Rate rate = Measure(flood, total, [&](const char *data, std::size_t size) {
        matches.clear();
        matcher.Feed(std::string_view(data, size), matches);
        reported += matches.size();
    });
    std::size_t engineMatches = 0;
    const Rate engine = EngineRate(set->Database(), flood, total, engineMatches);
    std::size_t state = 0;
    hs_stream_size(set->Database(), &state);
    hs_scratch_t *scratch = nullptr;
    std::size_t scratchSize = 0;
    if (hs_alloc_scratch(set->Database(), &scratch) == HS_SUCCESS)
        hs_scratch_size(scratch, &scratchSize);
    hs_free_scratch(scratch);
    std::printf("%-14s %3zu rules (%zu usable, %zu of variable length)\n", label, rules.size(), set->UsableCount(),
                variable);
    std::printf("  rate     %7.0f MB/s CPU  %7.0f MB/s wall  %zu matches (%.0f per MiB)\n", rate.cpuMBps, rate.wallMBps,
                reported, double(reported) / double(total >> 20));
    std::printf("  engine   %7.0f MB/s CPU  %7.0f MB/s wall  %zu matches (every end)\n", engine.cpuMBps,
                engine.wallMBps, engineMatches);
    std::printf("  compile  %7.1f ms  stream state %zu bytes  scratch %zu KiB\n", compileMs, state, scratchSize >> 10);
    std::fflush(stdout);
}

// The regexes of a rule set in one database, with or without SOM.
hs_database_t *RegexDatabase(const std::vector<std::string> &regexes, unsigned extra)
{
    std::vector<const char *> texts;
    std::vector<unsigned> flags;
    std::vector<unsigned> ids;
    for (const std::string &r : regexes) {
        texts.push_back(r.c_str());
        flags.push_back(HS_FLAG_DOTALL | HS_FLAG_MULTILINE | extra);
        ids.push_back(static_cast<unsigned>(ids.size()));
    }
    hs_database_t *db = nullptr;
    hs_compile_error_t *error = nullptr;
    const unsigned mode = HS_MODE_STREAM | (extra ? HS_MODE_SOM_HORIZON_LARGE : 0);
    if (hs_compile_multi(texts.data(), flags.data(), ids.data(), static_cast<unsigned>(ids.size()), mode, nullptr, &db,
                         &error) != HS_SUCCESS) {
        std::printf("  compile failed: %s\n", error->message);
        hs_free_compile_error(error);
        return nullptr;
    }
    return db;
}

void RunStartOfMatch(const std::string &flood, std::size_t total)
{
    std::vector<std::string> regexes;
    std::size_t refused = 0;
    for (const MatchPattern &rule : Rules(100, 2)) {
        hs_database_t *db = nullptr;
        hs_compile_error_t *error = nullptr;
        if (hs_compile(rule.bytes.c_str(), HS_FLAG_DOTALL | HS_FLAG_MULTILINE | HS_FLAG_SOM_LEFTMOST,
                       HS_MODE_STREAM | HS_MODE_SOM_HORIZON_LARGE, nullptr, &db, &error) != HS_SUCCESS) {
            ++refused;
            hs_free_compile_error(error);
            continue;
        }
        hs_free_database(db);
        regexes.push_back(rule.bytes);
    }
    std::printf("start of match: 100 regexes, %zu refused with HS_FLAG_SOM_LEFTMOST\n", refused);
    for (const unsigned extra : {0u, unsigned(HS_FLAG_SOM_LEFTMOST)}) {
        hs_database_t *db = RegexDatabase(regexes, extra);
        if (!db)
            continue;
        std::size_t matches = 0;
        std::size_t state = 0;
        hs_stream_size(db, &state);
        const Rate rate = EngineRate(db, flood, total, matches);
        std::printf("  %-8s %7.0f MB/s CPU  %7.0f MB/s wall  stream state %zu bytes\n", extra ? "with" : "without",
                    rate.cpuMBps, rate.wallMBps, state);
        hs_free_database(db);
    }
}

// Each rule of the 100-rule mixed set alone under Hyperscan: which ones cost.
void RunEachRule(const std::string &flood, std::size_t total)
{
    for (const MatchPattern &rule : Rules(100, 3)) {
        const std::shared_ptr<const PatternSet> set = PatternSet::Compile({rule});
        std::size_t matches = 0;
        const Rate rate = EngineRate(set->Database(), flood, total, matches);
        std::printf("  %7.0f MB/s CPU  %8zu ends  %s\n", rate.cpuMBps, matches,
                    rule.kind == PatternKind::Masked ? FormatMaskedHex(rule.masked).c_str() : rule.bytes.c_str());
    }
}

} // namespace

int main(int argc, char **argv)
{
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const bool eachRule = argc > 2 && std::string(argv[2]) == "each";
    const std::size_t total = mib << 20;
    const std::string flood = MakeFlood(kPatternBytes);
    std::printf("flood: %zu MiB in %zu-byte chunks (a %zu MiB device log with binary frames, fed over and over)\n", mib,
                kChunk, kPatternBytes >> 20);
    if (eachRule) {
        RunEachRule(flood, total);
        return 0;
    }
    RunRules("mixed", Rules(10, 3), flood, total);
    RunRules("mixed", Rules(100, 3), flood, total);
    RunRules("mixed, costly", Rules(100, 3, true), flood, total);
    RunRules("literal", Rules(100, 0), flood, total);
    RunRules("hex", Rules(100, 1), flood, total);
    RunRules("regex", Rules(100, 2), flood, total);
    RunStartOfMatch(flood, total);
    return 0;
}
