#include "commands/core/send_history.h"

#include <algorithm>

#include "codec/code_page_936.h"
#include "commands/core/frame_json.h"
#include "compat/rtl/hex_text.h"

namespace commands {

namespace {

using json::Json;

bool ReadEntry(const Json &object, HistoryEntry &entry)
{
    if (!object.is_object())
        return false;
    const auto text = object.find("text");
    const auto textHex = object.find("text_hex");
    if (text != object.end()) {
        if (!json::ReadText(*text, "", entry.text).empty())
            return false;
    } else if (textHex != object.end() && textHex->is_string()) {
        const std::string &digits = textHex->get_ref<const std::string &>();
        HexParse parsed = ParseHexBytes(digits.data(), digits.size());
        if (parsed.error != HexParse::None)
            return false;
        entry.text = std::move(parsed.bytes);
    } else {
        return false;
    }
    if (const auto hex = object.find("hex"); hex != object.end()) {
        if (!hex->is_boolean())
            return false;
        entry.options.hex = hex->get<bool>();
    }
    if (const auto ending = object.find("ending"); ending != object.end()) {
        if (!json::ReadEnding(*ending, entry.options.ending).empty())
            return false;
    }
    if (const auto checksum = object.find("checksum"); checksum != object.end()) {
        std::string extra;
        if (!json::ReadChecksum(*checksum, entry.options.checksum, extra).empty())
            return false;
    }
    return true;
}

} // namespace

void SendHistory::Add(HistoryEntry entry)
{
    const auto same = std::find(entries_.begin(), entries_.end(), entry);
    if (same != entries_.end())
        entries_.erase(same);
    entries_.push_back(std::move(entry));
    while (entries_.size() > kLimit)
        entries_.pop_front();
}

std::string SendHistory::Serialize() const
{
    Json entries = Json::array();
    for (const HistoryEntry &entry : entries_) {
        Json object = Json::object();
        if (codec::IsCp936Text(entry.text))
            object["text"] = json::TextToJson(entry.text);
        else
            object["text_hex"] = FormatHexBytes(entry.text.data(), entry.text.size());
        object["hex"] = entry.options.hex;
        object["ending"] = json::EndingName(entry.options.ending);
        if (entry.options.checksum)
            object["checksum"] = json::ChecksumToJson(*entry.options.checksum, std::string());
        entries.push_back(std::move(object));
    }
    return entries.dump();
}

bool SendHistory::Deserialize(const std::string &text)
{
    entries_.clear();
    Json entries;
    try {
        entries = json::Parse(text);
    } catch (const Json::exception &) {
        return false;
    }
    if (!entries.is_array())
        return false;
    for (const Json &object : entries) {
        HistoryEntry entry;
        if (ReadEntry(object, entry))
            Add(std::move(entry));
    }
    return true;
}

} // namespace commands
