// How a memo shows its 8-bit text: one shown character per GBK pair or single
// byte (gbk_display.h), line breaks as breaks.  The mapping is a function of
// the bytes alone, so any stretch that starts at a character boundary can be
// shown on its own: a paragraph for painting, a selection for the clipboard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <QString>
#include <QStringView>

#include "memo/textstore/encoding.h"

namespace memodisplay {

// Whether lead and trail show as one character.
bool IsPair(unsigned char lead, unsigned char trail);

// The memos' code page as the text store reads it: GBK's leads, paired as they show.
inline constexpr textstore::Encoding kEncoding{textstore::kGbkLeads, IsPair};

// One paragraph's content (no break bytes in it) as shown: text[i] is the
// character that starts at byte offsets[i]; offsets has one more entry, the
// content's length, so that a caret after the last character maps too.
struct ShownParagraph {
    QString text;
    std::vector<uint32_t> offsets;
};
void Show(const char *bytes, std::size_t count, ShownParagraph &out);

// Turns a stream of bytes into shown text with every break as '\n', for the
// clipboard.  It carries a lead byte and a CR across calls to Feed.
class ClipboardStream {
public:
    explicit ClipboardStream(QString &out) : out_(out) {}
    void Feed(const char *bytes, std::size_t count);
    void Finish();

private:
    QString &out_;
    int heldLead_ = -1;
    bool afterCr_ = false;
};

// The characters column of a hex row: out[i] is what shows in byte i's
// column, the text view's stand-in; a pair shows its character at the
// lead's column and 0 at the trail's.  Every control byte, CR, LF and TAB
// included, shows as its Control Picture: a row has no breaks.  Only the
// row's bytes are looked at, so a pair split across two rows shows byte by
// byte.
void HexRowChars(const unsigned char *bytes, std::size_t count, char16_t *out);
// The same characters as UTF-8 (history::RowCharacters, for saving hex
// rows); callable from any thread once a memo has shown text.
void HexRowCharacters(const unsigned char *bytes, std::size_t count, std::string &utf8);

// Every character other than ASCII that the text view or a hex row can
// show: the stand-ins of single bytes, then every pair's character.
QString NonAsciiShownCharacters();

// The bytes that typed or pasted text stands for: every shown character back
// to its bytes, and each of "\r\n", '\n', '\r', U+2028 and U+2029 to CR LF,
// as the Enter key gives it.
std::string TypedBytes(QStringView text);

} // namespace memodisplay
