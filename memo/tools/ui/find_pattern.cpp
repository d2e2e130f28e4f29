#include "memo/tools/ui/find_pattern.h"

#include "compat/rtl/hex_text.h"
#include "memo/view/memo_display.h"

namespace {

// The bar counts characters from 1, as an operator reads them.
int CharacterNumber(const QByteArray &utf8, std::size_t byteOffset)
{
    int characters = 0;
    for (std::size_t i = 0; i <= byteOffset && i < std::size_t(utf8.size()); ++i)
        characters += (static_cast<unsigned char>(utf8[qsizetype(i)]) & 0xC0) != 0x80; // not a continuation byte
    return characters;
}

} // namespace

FindPattern MakeFindPattern(const QString &typed, bool hex, bool matchCase)
{
    FindPattern result;
    result.pattern.matchCase = matchCase;
    if (!hex) {
        result.pattern.bytes = memodisplay::TypedBytes(typed);
        return result;
    }
    const QByteArray utf8 = typed.toUtf8();
    const HexParse parse = ParseHexBytes(utf8.constData(), std::size_t(utf8.size()));
    switch (parse.error) {
    case HexParse::None:
        result.pattern.bytes = parse.bytes;
        result.pattern.matchCase = true; // bytes are bytes
        result.pattern.anyByte = true;
        break;
    case HexParse::NotHexDigit:
        result.error = QString::fromUtf8("第 %1 个字符不是十六进制数字").arg(CharacterNumber(utf8, parse.errorOffset));
        break;
    case HexParse::OddDigitCount:
        result.error = QString::fromUtf8("第 %1 个字符处数字不成对").arg(CharacterNumber(utf8, parse.errorOffset));
        break;
    }
    return result;
}
