// The memos' display mapping of code page 936 bytes, for any bytes and any
// split into chunks (the input ends with the chunk lengths):
//  - memodisplay::Show gives one character per pair or single byte, at the
//    text store's character boundaries for the same encoding (its pair table),
//    and TypedBytes of what it shows gives the very bytes back;
//  - ClipboardStream fed chunk by chunk gives what it gives fed whole, which is
//    every line as Show shows it, joined by '\n';
//  - TypedBytes of that clipboard text is the bytes with every break as CR LF.
// The same checks run on the bytes TypedBytes makes of the input read as
// UTF-16, as text pasted from another program.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "memo/textstore/text_scan.h"
#include "memo/view/memo_display.h"

namespace {

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

const textstore::PairTable &StorePairs()
{
    static const textstore::PairTable pairs(memodisplay::kEncoding);
    return pairs;
}

// Show, and the store's boundaries: a pair where the pair table says so, one byte elsewhere.
void CheckShow(const std::string &bytes)
{
    memodisplay::ShownParagraph shown;
    memodisplay::Show(bytes.data(), bytes.size(), shown);
    FUZZ_CHECK(shown.offsets.size() == std::size_t(shown.text.size()) + 1);
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t at = 0;
    for (std::size_t k = 0; k < std::size_t(shown.text.size()); ++k) {
        FUZZ_CHECK(shown.offsets[k] == at);
        at += at + 1 < bytes.size() && StorePairs()(p[at], p[at + 1]) ? 2 : 1;
    }
    FUZZ_CHECK(at == bytes.size());
    FUZZ_CHECK(shown.offsets.back() == bytes.size());
    FUZZ_CHECK(memodisplay::TypedBytes(shown.text) == bytes);
}

// The clipboard text of bytes, line by line: each line's content shown on its own.
QString ModelClipboard(const std::string &bytes, std::string &withCrLf)
{
    QString text;
    memodisplay::ShownParagraph shown;
    std::size_t lineStart = 0;
    for (std::size_t i = 0;; ++i) {
        if (i < bytes.size() && !IsBreak(bytes[i]))
            continue;
        memodisplay::Show(bytes.data() + lineStart, i - lineStart, shown);
        text += shown.text;
        withCrLf.append(bytes, lineStart, i - lineStart);
        if (i == bytes.size())
            break;
        text += u'\n';
        withCrLf += "\r\n";
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        lineStart = i + 1;
    }
    return text;
}

void CheckClipboard(const std::string &bytes, const std::vector<std::size_t> &chunks)
{
    QString whole;
    memodisplay::ClipboardStream wholeStream(whole);
    wholeStream.Feed(bytes.data(), bytes.size());
    wholeStream.Finish();

    QString pieces;
    memodisplay::ClipboardStream pieceStream(pieces);
    // The lengths in turn (a zero feeds an empty chunk); what is left after
    // a bounded number of chunks goes in one piece.
    std::size_t at = 0;
    for (std::size_t k = 0; !chunks.empty() && at < bytes.size() && k < chunks.size() + bytes.size(); ++k) {
        const std::size_t n = std::min(chunks[k % chunks.size()], bytes.size() - at);
        pieceStream.Feed(bytes.data() + at, n);
        at += n;
    }
    if (at < bytes.size())
        pieceStream.Feed(bytes.data() + at, bytes.size() - at);
    pieceStream.Finish();

    std::string withCrLf;
    const QString model = ModelClipboard(bytes, withCrLf);
    FUZZ_CHECK(whole == model);
    FUZZ_CHECK(pieces == model);
    FUZZ_CHECK(memodisplay::TypedBytes(model) == withCrLf);
}

void CheckBytes(const std::string &bytes, const std::vector<std::size_t> &chunks)
{
    CheckShow(bytes);
    CheckClipboard(bytes, chunks);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    std::vector<std::size_t> chunks(input.ConsumeIntegralInRange<std::size_t>(0, 8));
    for (std::size_t &n : chunks)
        n = input.ConsumeIntegral<uint8_t>();
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    CheckBytes(bytes, chunks);

    // The bytes read as UTF-16: text pasted from another program.
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
    const QString pasted = QString::fromUtf16(units.data(), qsizetype(units.size()));
    const std::string typed = memodisplay::TypedBytes(pasted);
    FUZZ_CHECK(typed.size() <= 2 * std::size_t(pasted.size()));
    CheckBytes(typed, chunks);
    return 0;
}
