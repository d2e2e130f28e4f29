#include "memo/view/memo_display.h"

#include "memo/view/gbk_display.h"

namespace memodisplay {
namespace {

// Printable ASCII and TAB show as themselves, most of what arrives.
bool IsPlain(unsigned char b) { return (b >= 0x20 && b < 0x7F) || b == '\t'; }

// The character that starts at bytes[i], which is no line break; moves i past
// its one or two bytes.
inline char16_t CharAt(const unsigned char *bytes, std::size_t count, std::size_t &i)
{
    const unsigned char b = bytes[i];
    if (IsPlain(b)) {
        ++i;
        return b;
    }
    if (gbk::IsLeadByte(b) && i + 1 < count) {
        if (const char16_t c = gbk::PairChar(b, bytes[i + 1])) {
            i += 2;
            return c;
        }
    }
    ++i;
    return gbk::ByteChar(b);
}

// The character of a hex row's characters column at bytes[i]: as CharAt,
// but breaks and TAB show as their pictures too.
inline char16_t HexCharAt(const unsigned char *bytes, std::size_t count, std::size_t &i)
{
    const unsigned char b = bytes[i];
    if (b < 0x20) {
        ++i;
        return char16_t(0x2400 + b);
    }
    return CharAt(bytes, count, i);
}

} // namespace

bool IsPair(unsigned char lead, unsigned char trail) { return gbk::PairChar(lead, trail) != 0; }

void Show(const char *data, std::size_t count, ShownParagraph &out)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    out.text.resize(qsizetype(count));
    out.offsets.resize(count + 1);
    char16_t *text = reinterpret_cast<char16_t *>(out.text.data());
    std::size_t n = 0;
    for (std::size_t i = 0; i < count;) {
        out.offsets[n] = uint32_t(i);
        text[n++] = CharAt(bytes, count, i);
    }
    out.offsets[n] = uint32_t(count);
    out.offsets.resize(n + 1);
    out.text.resize(qsizetype(n));
}

void ClipboardStream::Feed(const char *data, std::size_t count)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    std::size_t i = 0;
    if (count == 0)
        return;
    if (heldLead_ >= 0) {
        const unsigned char lead = static_cast<unsigned char>(heldLead_);
        heldLead_ = -1;
        if (const char16_t c = gbk::PairChar(lead, bytes[0])) {
            out_.append(QChar(c));
            i = 1;
        } else {
            out_.append(QChar(gbk::ByteChar(lead)));
        }
    }
    if (afterCr_) {
        afterCr_ = false;
        if (i < count && bytes[i] == '\n')
            ++i; // the CR's '\n' is out already
    }
    const qsizetype start = out_.size();
    out_.resize(start + qsizetype(count - i));
    char16_t *text = reinterpret_cast<char16_t *>(out_.data()) + start;
    std::size_t n = 0;
    while (i < count) {
        const unsigned char b = bytes[i];
        if (b == '\r' || b == '\n') {
            text[n++] = '\n';
            ++i;
            if (b == '\r') {
                if (i == count)
                    afterCr_ = true;
                else if (bytes[i] == '\n')
                    ++i;
            }
        } else if (gbk::IsLeadByte(b) && i + 1 == count) {
            heldLead_ = b; // its trail may come with the next chunk
            ++i;
        } else {
            text[n++] = CharAt(bytes, count, i);
        }
    }
    out_.resize(start + qsizetype(n));
}

void ClipboardStream::Finish()
{
    if (heldLead_ >= 0)
        out_.append(QChar(gbk::ByteChar(static_cast<unsigned char>(heldLead_))));
    heldLead_ = -1;
    afterCr_ = false;
}

void HexRowChars(const unsigned char *bytes, std::size_t count, char16_t *out)
{
    for (std::size_t i = 0; i < count;) {
        const std::size_t at = i;
        out[at] = HexCharAt(bytes, count, i);
        if (i - at == 2)
            out[at + 1] = 0;
    }
}

void HexRowCharacters(const unsigned char *bytes, std::size_t count, std::string &utf8)
{
    for (std::size_t i = 0; i < count;) {
        const char16_t c = HexCharAt(bytes, count, i); // never a surrogate
        if (c < 0x80) {
            utf8 += char(c);
        } else if (c < 0x800) {
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        } else {
            utf8 += char(0xE0 | (c >> 12));
            utf8 += char(0x80 | ((c >> 6) & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
}

QString NonAsciiShownCharacters()
{
    QString out;
    for (int b = 0; b < 0x100; ++b) {
        const char16_t c = b < 0x20 ? char16_t(0x2400 + b) : gbk::ByteChar(static_cast<unsigned char>(b));
        if (c >= 0x80)
            out += QChar(c);
    }
    for (int lead = textstore::kGbkLeads.first; lead <= textstore::kGbkLeads.last; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (const char16_t c = gbk::PairChar(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)))
                out += QChar(c);
    return out;
}

std::string TypedBytes(QStringView text)
{
    std::string out;
    out.reserve(std::size_t(text.size()));
    char bytes[2];
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == '\r' || c == '\n' || c == 0x2028 || c == 0x2029) {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += "\r\n";
            continue;
        }
        out.append(bytes, std::size_t(gbk::CharBytes(c, bytes)));
    }
    return out;
}

} // namespace memodisplay
