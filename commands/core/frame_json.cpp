#include "commands/core/frame_json.h"

#include <algorithm>
#include <cstdio>

#include "codec/code_page_936.h"

namespace commands::json {

namespace {

const char *const kChecksumKeys[] = {"algorithm", "skip_start", "skip_end", "input", "output", "byte_order"};
const char *const kCustomKeys[] = {"algorithm", "skip_start", "skip_end", "input", "output", "byte_order",
                                   "width",     "poly",       "init",     "refin", "refout", "xorout"};

std::string Quote(const std::string &utf8) { return "“" + utf8 + "”"; }

} // namespace

int Depth(const Json &value, int limit)
{
    if (!value.is_structured())
        return 0;
    int deepest = 0;
    if (limit > 0) {
        for (const Json &child : value)
            deepest = std::max(deepest, Depth(child, limit - 1));
    }
    return deepest + 1;
}

Json Parse(std::string_view text)
{
    // nlohmann parses and frees nesting of any depth without recursion;
    // dump and compare recurse, so deeper values are refused here.
    Json value = Json::parse(text.begin(), text.end());
    if (Depth(value, kMaxDepth) > kMaxDepth)
        throw Json::out_of_range::create(kTooDeep, "nested too deeply", nullptr);
    return value;
}

bool ReadCount(const Json &value, uint64_t max, uint64_t &out)
{
    if (value.is_number_unsigned()) {
        out = value.get<uint64_t>();
    } else if (value.is_number_integer()) {
        const int64_t v = value.get<int64_t>();
        if (v < 0)
            return false;
        out = static_cast<uint64_t>(v);
    } else {
        return false;
    }
    return out <= max;
}

namespace {

// A CRC value within width bits: a number, or a "0x..." string.
bool ReadCrcValue(const Json &value, int width, uint32_t &out)
{
    const uint64_t max = width == 32 ? 0xFFFFFFFFull : (1ull << width) - 1;
    uint64_t v = 0;
    if (value.is_string()) {
        const std::string &s = value.get_ref<const std::string &>();
        if (s.size() < 3 || s.size() > 10 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X'))
            return false;
        for (std::size_t i = 2; i < s.size(); ++i) {
            const char c = s[i];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return false;
            v = v << 4 | static_cast<uint64_t>(digit);
        }
    } else if (!ReadCount(value, max, v)) {
        return false;
    }
    if (v > max)
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

std::string CrcValueText(uint32_t value, int width)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", width / 4, value);
    return text;
}

std::string ReadCustom(const Json &object, codec::CrcParameters &p)
{
    const auto width = object.find("width");
    uint64_t w = 0;
    if (width == object.end() || !ReadCount(*width, 32, w) || (w != 8 && w != 16 && w != 32))
        return "自定义 CRC 的 width 应是 8、16 或 32";
    p.width = static_cast<int>(w);
    const std::string valueRule = "应是 " + std::to_string(p.width) + " 位以内的数（数字或“0x…”文本）";
    const auto poly = object.find("poly");
    if (poly == object.end() || !ReadCrcValue(*poly, p.width, p.poly))
        return "自定义 CRC 的 poly " + valueRule;
    const auto init = object.find("init");
    if (init != object.end() && !ReadCrcValue(*init, p.width, p.init))
        return "自定义 CRC 的 init " + valueRule;
    const auto xorOut = object.find("xorout");
    if (xorOut != object.end() && !ReadCrcValue(*xorOut, p.width, p.xorOut))
        return "自定义 CRC 的 xorout " + valueRule;
    for (const char *key : {"refin", "refout"}) {
        const auto flag = object.find(key);
        if (flag == object.end())
            continue;
        if (!flag->is_boolean())
            return std::string("自定义 CRC 的 ") + key + " 应是 true 或 false";
        (std::string(key) == "refin" ? p.refIn : p.refOut) = flag->get<bool>();
    }
    return std::string();
}

} // namespace

const char *EndingName(LineEnding ending)
{
    switch (ending) {
    case LineEnding::None:
        return "";
    case LineEnding::Cr:
        return "CR";
    case LineEnding::Lf:
        return "LF";
    case LineEnding::CrLf:
        return "CRLF";
    }
    return "";
}

std::string ReadEnding(const Json &value, LineEnding &ending)
{
    if (value.is_string()) {
        for (LineEnding e : {LineEnding::None, LineEnding::Cr, LineEnding::Lf, LineEnding::CrLf}) {
            if (value.get_ref<const std::string &>() == EndingName(e)) {
                ending = e;
                return std::string();
            }
        }
    }
    return "结尾应是 \"\"、\"CR\"、\"LF\" 或 \"CRLF\"";
}

std::string ReadChecksum(const Json &value, std::optional<codec::ChecksumSpec> &spec, std::string &extra)
{
    spec.reset();
    extra.clear();
    if (value.is_null())
        return std::string();
    if (value.is_string()) {
        const std::string &name = value.get_ref<const std::string &>();
        const std::optional<codec::ChecksumAlgorithm> algorithm = codec::ChecksumAlgorithm::Named(name);
        if (!algorithm)
            return "校验算法" + Quote(name) + "未知";
        spec = codec::ChecksumSpec::For(*algorithm);
        return std::string();
    }
    if (!value.is_object())
        return "校验应是算法名，或含 algorithm 的对象";
    const auto name = value.find("algorithm");
    if (name == value.end() || !name->is_string())
        return "校验对象缺少 algorithm（算法名）";
    const std::string &algorithmName = name->get_ref<const std::string &>();
    std::optional<codec::ChecksumAlgorithm> algorithm;
    const bool custom = algorithmName == codec::ChecksumAlgorithm::kCustomName;
    if (custom) {
        codec::CrcParameters parameters;
        const std::string fault = ReadCustom(value, parameters);
        if (!fault.empty())
            return fault;
        algorithm = codec::ChecksumAlgorithm::Custom(parameters);
    } else {
        algorithm = codec::ChecksumAlgorithm::Named(algorithmName);
        if (!algorithm)
            return "校验算法" + Quote(algorithmName) + "未知";
    }
    codec::ChecksumSpec read = codec::ChecksumSpec::For(*algorithm);
    for (const char *key : {"skip_start", "skip_end"}) {
        const auto skip = value.find(key);
        uint64_t count = 0;
        if (skip == value.end())
            continue;
        if (!ReadCount(*skip, kMaxChecksumSkip, count))
            return std::string("校验的 ") + key + " 应是 0 到 " + std::to_string(kMaxChecksumSkip) + " 之间的整数";
        (std::string(key) == "skip_start" ? read.skipStart : read.skipEnd) = count;
    }
    for (const char *key : {"input", "output"}) {
        const auto form = value.find(key);
        if (form == value.end())
            continue;
        const bool bytes = form->is_string() && form->get_ref<const std::string &>() == "bytes";
        const bool hex = form->is_string() && form->get_ref<const std::string &>() == "hex";
        if (!bytes && !hex)
            return std::string("校验的 ") + key + " 应是 \"bytes\" 或 \"hex\"";
        if (std::string(key) == "input")
            read.input = hex ? codec::ChecksumInput::HexText : codec::ChecksumInput::Bytes;
        else
            read.output = hex ? codec::ChecksumOutput::HexText : codec::ChecksumOutput::Bytes;
    }
    const auto order = value.find("byte_order");
    if (order != value.end()) {
        const bool big = order->is_string() && order->get_ref<const std::string &>() == "big";
        const bool little = order->is_string() && order->get_ref<const std::string &>() == "little";
        if (!big && !little)
            return "校验的 byte_order 应是 \"big\" 或 \"little\"";
        read.order = big ? codec::ByteOrder::BigEndian : codec::ByteOrder::LittleEndian;
    }
    extra = custom ? ExtraKeys(value, kCustomKeys) : ExtraKeys(value, kChecksumKeys);
    spec = read;
    return std::string();
}

Json ChecksumToJson(const codec::ChecksumSpec &spec, const std::string &extra)
{
    const codec::ChecksumAlgorithm &algorithm = spec.algorithm;
    if (!algorithm.IsCustom() && extra.empty() && spec == codec::ChecksumSpec::For(algorithm))
        return algorithm.Name();
    Json object = Json::object();
    object["algorithm"] = algorithm.Name();
    if (algorithm.IsCustom()) {
        const codec::CrcParameters &p = *algorithm.Crc();
        object["width"] = p.width;
        object["poly"] = CrcValueText(p.poly, p.width);
        object["init"] = CrcValueText(p.init, p.width);
        object["refin"] = p.refIn;
        object["refout"] = p.refOut;
        object["xorout"] = CrcValueText(p.xorOut, p.width);
    }
    object["skip_start"] = spec.skipStart;
    object["skip_end"] = spec.skipEnd;
    object["input"] = spec.input == codec::ChecksumInput::HexText ? "hex" : "bytes";
    object["output"] = spec.output == codec::ChecksumOutput::HexText ? "hex" : "bytes";
    object["byte_order"] = spec.order == codec::ByteOrder::BigEndian ? "big" : "little";
    AppendExtraKeys(object, extra);
    return object;
}

std::string ReadText(const Json &value, const char *caption, std::string &text)
{
    if (!value.is_string())
        return std::string(caption) + "应是文本";
    codec::Cp936Text converted = codec::Utf8ToCp936(value.get_ref<const std::string &>());
    if (!converted.ok())
        return std::string(caption) + "中有代码页 936 没有的字符" + Quote(converted.badCharacter);
    text = std::move(converted.bytes);
    return std::string();
}

Json TextToJson(const std::string &text, codec::Unmapped unmapped) { return codec::Cp936ToUtf8(text, unmapped); }

void AppendExtraKeys(Json &object, const std::string &extra)
{
    if (extra.empty())
        return;
    const Json kept = Json::parse(extra, nullptr, false);
    if (!kept.is_object())
        return;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (!object.contains(it.key()))
            object[it.key()] = it.value();
    }
}

} // namespace commands::json
