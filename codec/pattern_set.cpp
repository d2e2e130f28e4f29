#include "codec/pattern_set.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "codec/hyperscan_handles.h"

namespace codec {

namespace {

// "." is any byte, newlines included: the data is a device's bytes, not text
// in lines, and a frame's wildcard must not stop at 0x0A.  "^" and "$" are
// line anchors (after and before LF; "^" also at the stream's start), which
// is what an operator means by them in a device's log; "$" at the very end of
// the data never holds, as received data has no end.
constexpr unsigned kRegexFlags = HS_FLAG_DOTALL | HS_FLAG_MULTILINE;
constexpr unsigned kBytesFlags = HS_FLAG_DOTALL;

// The engine's own words, without their last full stop.
std::string EngineReason(std::string message)
{
    if (!message.empty() && message.back() == '.')
        message.pop_back();
    return "（Hyperscan：" + message + "）";
}

// Letters and digits as they are (Hyperscan limits an expression's length),
// every other byte escaped.
void AppendEscaped(std::string &out, unsigned char byte)
{
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) {
        out += static_cast<char>(byte);
        return;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(byte));
    out += escaped;
}

std::string LiteralExpression(const std::string &bytes)
{
    std::string out;
    for (const char b : bytes)
        AppendEscaped(out, static_cast<unsigned char>(b));
    return out;
}

std::string MaskedExpression(const MaskedBytes &masked)
{
    std::string out;
    for (std::size_t i = 0; i < masked.size();) {
        if (masked[i] != kAnyByte) {
            AppendEscaped(out, static_cast<unsigned char>(masked[i++]));
            continue;
        }
        std::size_t run = 0;
        while (i < masked.size() && masked[i] == kAnyByte)
            ++run, ++i;
        out += run == 1 ? "." : ".{" + std::to_string(run) + "}";
    }
    return out;
}

hs_database_t *CompileAlone(const std::string &expression, unsigned flags, std::string &error,
                            unsigned mode = HS_MODE_STREAM)
{
    hs_database_t *db = nullptr;
    hs_compile_error_t *compileError = nullptr;
    if (hs_compile(expression.c_str(), flags, mode, nullptr, &db, &compileError) != HS_SUCCESS) {
        error = TakeCompileError(compileError);
        return nullptr;
    }
    return db;
}

// Checks a regular expression on its own and fills in its widths; the
// problem, or empty.
std::string RegexProblem(const std::string &expression, PatternSet::Compiled &compiled)
{
    if (expression.empty())
        return "正则表达式为空。";
    if (expression.find('\0') != std::string::npos)
        return "正则表达式中有空字符；要匹配字节 0，请写成 \\x00。";
    hs_expr_info_t *info = nullptr;
    hs_compile_error_t *error = nullptr;
    if (hs_expression_info(expression.c_str(), kRegexFlags, &info, &error) != HS_SUCCESS)
        return "正则表达式有误" + EngineReason(TakeCompileError(error)) + "。";
    compiled.minWidth = info->min_width;
    compiled.maxWidth = info->max_width == ~0u ? PatternSet::kUnbounded : info->max_width;
    compiled.needsNextByte = info->matches_at_eod || info->unordered_matches;
    const bool onlyAtEnd = info->matches_only_at_eod;
    std::free(info);
    if (compiled.minWidth == 0)
        return "正则表达式可以匹配空内容（例如整个表达式可以一个字节也不匹配），不能使用。";
    if (onlyAtEnd)
        return "正则表达式只能在数据的结尾匹配（如 \\z），接收的数据没有结尾，永远不会匹配。";
    return {};
}

// The databases a variable-length regex is looked at again with after a
// match (stream_matcher.h).  The exact form takes one byte of context first
// and cannot start a match in it; Hyperscan refuses it for "^" (a start
// anchor may not follow anything), so such patterns run as they are from a
// line start.  The short look runs the same in block mode: for a few bytes
// it costs a fifth of a stream's reset and scan.
std::string PrepareRecheck(const std::string &expression, PatternSet::Compiled &compiled)
{
    std::string error;
    std::string form = "\\A[\\x00-\\xff][\\x00-\\xff]*(?:" + expression + ")";
    hs_database_t *db = CompileAlone(form, kRegexFlags, error);
    compiled.recheck = PatternSet::Recheck::WithContextByte;
    if (!db) {
        const bool startAnchors = error.find("anchor") != std::string::npos;
        form = expression;
        db = CompileAlone(form, kRegexFlags, error);
        if (!db)
            return "无法编译" + EngineReason(error) + "。";
        compiled.recheck = startAnchors ? PatternSet::Recheck::FromLineStart : PatternSet::Recheck::FromPreviousEnd;
    }
    compiled.recheckDatabase = ShareDatabase(db);
    if (compiled.recheck != PatternSet::Recheck::FromPreviousEnd) {
        if (hs_database_t *block = CompileAlone(form, kRegexFlags, error, HS_MODE_BLOCK))
            compiled.shortLookDatabase = ShareDatabase(block);
    }
    return {};
}

} // namespace

std::shared_ptr<const PatternSet> PatternSet::Empty() { return Compile({}); }

std::shared_ptr<const PatternSet> PatternSet::Compile(std::vector<MatchPattern> patterns)
{
    std::shared_ptr<PatternSet> set(new PatternSet);
    set->patterns_ = std::move(patterns);
    const std::size_t count = set->patterns_.size();
    set->problems_.resize(count);
    set->compiled_.resize(count);

    std::vector<std::string> expressions(count);
    std::vector<unsigned> flags(count, kBytesFlags);
    for (std::size_t i = 0; i < count; ++i) {
        const MatchPattern &p = set->patterns_[i];
        Compiled &compiled = set->compiled_[i];
        std::string &problem = set->problems_[i];
        switch (p.kind) {
        case PatternKind::Literal:
            if (p.bytes.empty())
                problem = "模式为空。";
            expressions[i] = LiteralExpression(p.bytes);
            compiled.minWidth = compiled.maxWidth = static_cast<unsigned>(p.bytes.size());
            break;
        case PatternKind::Masked:
            if (p.masked.empty())
                problem = "模式为空。";
            for (const int b : p.masked) {
                if (b != kAnyByte && (b < 0 || b > 255))
                    problem = "模式中有无效的字节值。";
            }
            expressions[i] = MaskedExpression(p.masked);
            compiled.minWidth = compiled.maxWidth = static_cast<unsigned>(p.masked.size());
            break;
        case PatternKind::Regex:
            problem = RegexProblem(p.bytes, compiled);
            expressions[i] = p.bytes;
            flags[i] = kRegexFlags;
            if (problem.empty() && compiled.minWidth != compiled.maxWidth)
                problem = PrepareRecheck(p.bytes, compiled);
            break;
        }
    }

    // Hyperscan names the first pattern it refuses; that one is marked and
    // the rest compiled again.
    std::vector<unsigned> ids;
    for (std::size_t i = 0; i < count; ++i) {
        if (set->problems_[i].empty())
            ids.push_back(static_cast<unsigned>(i));
    }
    while (!ids.empty()) {
        std::vector<const char *> texts;
        std::vector<unsigned> idFlags;
        for (const unsigned id : ids) {
            texts.push_back(expressions[id].c_str());
            idFlags.push_back(flags[id]);
        }
        hs_database_t *db = nullptr;
        hs_compile_error_t *error = nullptr;
        if (hs_compile_multi(texts.data(), idFlags.data(), ids.data(), static_cast<unsigned>(ids.size()),
                             HS_MODE_STREAM, nullptr, &db, &error) == HS_SUCCESS) {
            set->database_ = ShareDatabase(db);
            break;
        }
        const int refused = error ? error->expression : -1;
        const std::string message = TakeCompileError(error);
        if (refused < 0 || static_cast<std::size_t>(refused) >= ids.size()) {
            for (const unsigned id : ids)
                set->problems_[id] = "规则集无法编译" + EngineReason(message) + "。";
            break;
        }
        set->problems_[ids[refused]] = "无法编译" + EngineReason(message) + "。";
        ids.erase(ids.begin() + refused);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!set->problems_[i].empty()) {
            set->compiled_[i].recheckDatabase.reset();
            set->compiled_[i].shortLookDatabase.reset();
        }
    }
    return set;
}

std::size_t PatternSet::UsableCount() const
{
    std::size_t usable = 0;
    for (const std::string &problem : problems_)
        usable += problem.empty();
    return usable;
}

std::string PatternProblem(const MatchPattern &pattern)
{
    const std::shared_ptr<const PatternSet> set = PatternSet::Compile({pattern});
    return set->Problem(0);
}

} // namespace codec
