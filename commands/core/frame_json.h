// How frame options and texts stand in JSON, shared by the list file and the
// send history (sources only: it brings in nlohmann/json).  Readers return
// the fault's text (UTF-8, Chinese), empty when the value was good.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/code_page_936.h"
#include "commands/core/frame_options.h"

namespace commands::json {

// Keeps the keys in the order the file had them.
using Json = nlohmann::ordered_json;

// The widest range a checksum skips, at either end.
constexpr std::size_t kMaxChecksumSkip = 65535;

// The deepest nesting a file or setting may have (its unknown keys are
// kept, and written back by recursion).
constexpr int kMaxDepth = 64;

// How deep containers nest in value (a scalar 0, [] 1, [[]] 2), counted no
// further than limit + 1.
int Depth(const Json &value, int limit);

// Parses text, refusing nesting deeper than kMaxDepth; throws
// Json::parse_error, or Json::out_of_range with the id kTooDeep, or with
// nlohmann's kNumberOverflow for a number no double holds.
constexpr int kTooDeep = 901;
constexpr int kNumberOverflow = 406;
Json Parse(std::string_view text);

// A whole number in [0, max].
bool ReadCount(const Json &value, uint64_t max, uint64_t &out);

// "", "CR", "LF", "CRLF".
const char *EndingName(LineEnding ending);
std::string ReadEnding(const Json &value, LineEnding &ending);

// A name ("CRC-16/MODBUS") or an object with the algorithm, its range and
// where it is written; null is none.  Keys it does not know go to extra.
std::string ReadChecksum(const Json &value, std::optional<codec::ChecksumSpec> &spec, std::string &extra);
// The name alone when the rest is the algorithm's defaults, else an object.
Json ChecksumToJson(const codec::ChecksumSpec &spec, const std::string &extra);

// A JSON string (UTF-8) into code page 936 text; caption names the field.
std::string ReadText(const Json &value, const char *caption, std::string &text);
Json TextToJson(const std::string &text, codec::Unmapped unmapped = codec::Unmapped::QuestionMark);

// An object's keys that are not in known, as an object's text ("" for none).
template <std::size_t N>
std::string ExtraKeys(const Json &object, const char *const (&known)[N])
{
    Json extra = Json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool isKnown = false;
        for (const char *key : known)
            isKnown = isKnown || it.key() == key;
        if (!isKnown)
            extra[it.key()] = it.value();
    }
    return extra.empty() ? std::string() : extra.dump();
}

// Puts back kept keys (their text as ExtraKeys made it) after the known ones;
// a key the object already has stays as it is.
void AppendExtraKeys(Json &object, const std::string &extra);

} // namespace commands::json
