// Any text as a command list's file, against a plain model of the format
// (docs/command-lists.md) read with nlohmann/json on its own: the file is
// refused exactly when the model finds it bad (nesting deeper than 64, a
// number no double holds, a bad row), the message names the first bad row; a list it takes is written out and read back equal, and written
// again the same.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "codec/checksum_algorithm.h"
#include "codec/code_page_936.h"
#include "commands/core/command_list_file.h"
#include "fuzz/fuzz_check.h"

namespace {

using Json = nlohmann::json;

int Depth(const Json &value)
{
    int deepest = 0;
    if (value.is_structured()) {
        for (const Json &child : value)
            deepest = std::max(deepest, Depth(child));
        return deepest + 1;
    }
    return 0;
}

bool Whole(const Json &v, int64_t max)
{
    if (v.is_number_unsigned())
        return v.get<uint64_t>() <= static_cast<uint64_t>(max);
    return v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= max;
}

bool Text(const Json &v) { return v.is_string() && codec::Utf8ToCp936(v.get<std::string>()).ok(); }

bool OneOf(const Json &v, std::initializer_list<const char *> words)
{
    if (!v.is_string())
        return false;
    for (const char *word : words) {
        if (v.get<std::string>() == word)
            return true;
    }
    return false;
}

bool CrcValue(const Json &v, int width)
{
    const uint64_t max = (uint64_t{1} << width) - 1;
    if (!v.is_string())
        return Whole(v, static_cast<int64_t>(max));
    const std::string s = v.get<std::string>();
    if (s.size() < 3 || s.size() > 10 || (s.substr(0, 2) != "0x" && s.substr(0, 2) != "0X"))
        return false;
    if (s.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos)
        return false;
    return std::stoull(s.substr(2), nullptr, 16) <= max;
}

bool GoodChecksum(const Json &c)
{
    if (c.is_null())
        return true;
    if (c.is_string())
        return codec::ChecksumAlgorithm::Named(c.get<std::string>()).has_value();
    if (!c.is_object() || !c.contains("algorithm") || !c["algorithm"].is_string())
        return false;
    const std::string name = c["algorithm"].get<std::string>();
    if (name == "CUSTOM-CRC") {
        if (!c.contains("width") || !Whole(c["width"], 32) ||
            !(c["width"] == 8 || c["width"] == 16 || c["width"] == 32))
            return false;
        const int width = c["width"].get<int>();
        if (!c.contains("poly") || !CrcValue(c["poly"], width))
            return false;
        for (const char *key : {"init", "xorout"}) {
            if (c.contains(key) && !CrcValue(c[key], width))
                return false;
        }
        for (const char *key : {"refin", "refout"}) {
            if (c.contains(key) && !c[key].is_boolean())
                return false;
        }
    } else if (!codec::ChecksumAlgorithm::Named(name)) {
        return false;
    }
    for (const char *key : {"skip_start", "skip_end"}) {
        if (c.contains(key) && !Whole(c[key], 65535))
            return false;
    }
    for (const char *key : {"input", "output"}) {
        if (c.contains(key) && !OneOf(c[key], {"bytes", "hex"}))
            return false;
    }
    return !c.contains("byte_order") || OneOf(c["byte_order"], {"big", "little"});
}

bool GoodRow(const Json &row)
{
    if (!row.is_object())
        return false;
    for (const char *key : {"name", "data"}) {
        if (row.contains(key) && !Text(row[key]))
            return false;
    }
    for (const char *key : {"hex", "enabled"}) {
        if (row.contains(key) && !row[key].is_boolean())
            return false;
    }
    if (row.contains("ending") && !OneOf(row["ending"], {"", "CR", "LF", "CRLF"}))
        return false;
    if (row.contains("checksum") && !GoodChecksum(row["checksum"]))
        return false;
    return !row.contains("delay_ms") || Whole(row["delay_ms"], 3600000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const commands::ListFileResult got = commands::ParseCommandList(text, "f.json");

    const Json top = Json::parse(text, nullptr, false);
    std::optional<std::size_t> badRow; // from 1
    bool good = !top.is_discarded() && Depth(top) <= 64 && top.is_object() && top.contains("commands") &&
                top["commands"].is_array();
    if (good) {
        for (std::size_t i = 0; i < top["commands"].size() && !badRow; ++i) {
            if (!GoodRow(top["commands"][i]))
                badRow = i + 1;
        }
        good = !badRow;
    }
    FUZZ_CHECK(got.ok == good);
    if (!got.ok) {
        FUZZ_CHECK(got.error.find("命令列表文件“f.json”") != std::string::npos);
        if (badRow)
            FUZZ_CHECK(got.error.find("第 " + std::to_string(*badRow) + " 行") != std::string::npos);
        return 0;
    }
    FUZZ_CHECK(got.document.rows.size() == top["commands"].size());
    const std::string written = commands::FormatCommandList(got.document);
    const commands::ListFileResult back = commands::ParseCommandList(written, "f.json");
    FUZZ_CHECK(back.ok);
    FUZZ_CHECK(back.document == got.document);
    FUZZ_CHECK(commands::FormatCommandList(back.document) == written);
    for (const commands::CommandRow &row : got.document.rows)
        commands::PrepareRow(row);
    return 0;
}
