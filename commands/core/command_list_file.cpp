#include "commands/core/command_list_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "codec/code_page_936.h"
#include "commands/core/frame_json.h"

namespace commands {

namespace {

using json::Json;

const char *const kTopKeys[] = {"commands"};
const char *const kRowKeys[] = {"name", "data", "hex", "ending", "checksum", "delay_ms", "enabled"};

std::string InFile(const std::string &fileName) { return "命令列表文件“" + fileName + "”"; }

std::string SystemReason(int error)
{
    switch (error) {
    case ENOENT:
        return "文件不存在";
    case EACCES:
    case EPERM:
        return "没有权限";
    case EISDIR:
        return "这是一个文件夹";
    case ENOSPC:
        return "磁盘已满";
    default:
        return std::strerror(error);
    }
}

// Line and column (from 1, the column in bytes) of a byte position.
std::string Position(std::string_view text, std::size_t at)
{
    int line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < at && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return "第 " + std::to_string(line) + " 行第 " + std::to_string(at - lineStart + 1) + " 列";
}

// One row of the file; the fault's text, empty when it is good.
std::string ReadRow(const Json &object, CommandRow &row)
{
    if (!object.is_object())
        return "应是一个对象";
    std::string fault;
    if (const auto name = object.find("name"); name != object.end())
        fault = json::ReadText(*name, FieldCaption(RowField::Name), row.name);
    if (!fault.empty())
        return fault;
    if (const auto data = object.find("data"); data != object.end())
        fault = json::ReadText(*data, FieldCaption(RowField::Data), row.data);
    if (!fault.empty())
        return fault;
    if (const auto hex = object.find("hex"); hex != object.end()) {
        if (!hex->is_boolean())
            return "hex 应是 true 或 false";
        row.format.hex = hex->get<bool>();
    }
    if (const auto ending = object.find("ending"); ending != object.end())
        fault = json::ReadEnding(*ending, row.format.ending);
    if (!fault.empty())
        return fault;
    if (const auto checksum = object.find("checksum"); checksum != object.end())
        fault = json::ReadChecksum(*checksum, row.format.checksum, row.checksumExtraJson);
    if (!fault.empty())
        return fault;
    if (const auto delay = object.find("delay_ms"); delay != object.end()) {
        uint64_t ms = 0;
        if (!json::ReadCount(*delay, kMaxDelayMs, ms))
            return "delay_ms 应是 0 到 " + std::to_string(kMaxDelayMs) + " 之间的整数（毫秒）";
        row.delayMs = static_cast<int>(ms);
    }
    if (const auto enabled = object.find("enabled"); enabled != object.end()) {
        if (!enabled->is_boolean())
            return "enabled 应是 true 或 false";
        row.enabled = enabled->get<bool>();
    }
    row.extraJson = json::ExtraKeys(object, kRowKeys);
    return std::string();
}

// How the message names a row: its number, and its name when it has one.
std::string RowLabel(const Json &object, std::size_t number)
{
    std::string label = "第 " + std::to_string(number) + " 行";
    if (object.is_object()) {
        const auto name = object.find("name");
        if (name != object.end() && name->is_string() && !name->get_ref<const std::string &>().empty())
            label += "（“" + name->get_ref<const std::string &>() + "”）";
    }
    return label;
}

ListFileResult Fail(std::string error)
{
    ListFileResult result;
    result.error = std::move(error);
    return result;
}

Json RowToJson(const CommandRow &row)
{
    Json object = Json::object();
    object["name"] = json::TextToJson(row.name);
    object["data"] =
        json::TextToJson(row.data, row.format.hex ? codec::Unmapped::QuestionMark : codec::Unmapped::Escape);
    object["hex"] = row.format.hex;
    object["ending"] = json::EndingName(row.format.ending);
    if (row.format.checksum)
        object["checksum"] = json::ChecksumToJson(*row.format.checksum, row.checksumExtraJson);
    object["delay_ms"] = row.delayMs;
    object["enabled"] = row.enabled;
    json::AppendExtraKeys(object, row.extraJson);
    return object;
}

} // namespace

ListFileResult ParseCommandList(std::string_view text, const std::string &fileName)
{
    Json top;
    try {
        top = json::Parse(text);
    } catch (const Json::parse_error &e) {
        return Fail(InFile(fileName) + "不是有效的 JSON：" + Position(text, e.byte > 0 ? e.byte - 1 : 0) + "有误");
    } catch (const Json::out_of_range &e) {
        if (e.id == json::kNumberOverflow)
            return Fail(InFile(fileName) + "中有超出范围的数");
        return Fail(InFile(fileName) + "嵌套超过 " + std::to_string(json::kMaxDepth) + " 层，不是命令列表");
    }
    if (!top.is_object())
        return Fail(InFile(fileName) + "应是一个含 commands 数组的对象");
    const auto commands = top.find("commands");
    if (commands == top.end() || !commands->is_array())
        return Fail(InFile(fileName) + "缺少 commands 数组");
    ListFileResult result;
    result.document.rows.reserve(commands->size());
    std::size_t number = 0;
    for (const Json &object : *commands) {
        ++number;
        CommandRow row;
        const std::string fault = ReadRow(object, row);
        if (!fault.empty())
            return Fail(InFile(fileName) + RowLabel(object, number) + "：" + fault);
        result.document.rows.push_back(std::move(row));
    }
    result.document.extraJson = json::ExtraKeys(top, kTopKeys);
    result.ok = true;
    return result;
}

ListFileResult ReadCommandList(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Fail("无法读取" + InFile(path) + "：" + SystemReason(errno));
    std::string text;
    char buffer[65536];
    int failure = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failure = errno;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kMaxListFileBytes) {
            close(fd);
            return Fail(InFile(path) + "太大（超过 " + std::to_string(kMaxListFileBytes >> 20) + " MB），不是命令列表");
        }
    }
    close(fd);
    if (failure != 0)
        return Fail("无法读取" + InFile(path) + "：" + SystemReason(failure));
    return ParseCommandList(text, path);
}

std::string FormatCommandList(const CommandListDocument &document)
{
    Json top = Json::object();
    Json rows = Json::array();
    for (const CommandRow &row : document.rows)
        rows.push_back(RowToJson(row));
    top["commands"] = std::move(rows);
    json::AppendExtraKeys(top, document.extraJson);
    return top.dump(2) + "\n";
}

bool WriteCommandList(const std::string &path, const CommandListDocument &document, std::string &error)
{
    const std::string text = FormatCommandList(document);
    // A name of its own beside the file, made with the umask as any saved file.
    static std::atomic<unsigned> serial{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = "无法写入" + InFile(path) + "：" + SystemReason(errno);
        return false;
    }
    std::size_t written = 0;
    int failure = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failure = n < 0 ? errno : EIO;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (failure == 0 && fsync(fd) != 0)
        failure = errno;
    if (close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && rename(temporary.c_str(), path.c_str()) != 0)
        failure = errno;
    if (failure != 0) {
        unlink(temporary.c_str());
        error = "无法写入" + InFile(path) + "：" + SystemReason(failure);
        return false;
    }
    return true;
}

} // namespace commands
