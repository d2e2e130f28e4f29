// The byte <-> shown character mapping on its own.
#include <set>

#include <QChar>
#include <QStringDecoder>
#include <gtest/gtest.h>

#include "memo/view/gbk_display.h"
#include "memo/view/memo_display.h"

namespace {

std::string BytesOf(char16_t c)
{
    char out[2];
    return std::string(out, size_t(gbk::CharBytes(c, out)));
}

TEST(GbkDisplay, EverySingleByteShowsAsADistinctVisibleCharacterThatMapsBack)
{
    std::set<char16_t> seen;
    for (int b = 0; b < 256; ++b) {
        if (b == '\r' || b == '\n')
            continue; // line breaks, not characters
        const char16_t c = gbk::ByteChar(static_cast<unsigned char>(b));
        SCOPED_TRACE(b);
        EXPECT_NE(c, 0xFFFD);
        EXPECT_TRUE(c == '\t' || QChar(c).isPrint()) << std::hex << int(c);
        EXPECT_TRUE(seen.insert(c).second) << "shared by two bytes: " << std::hex << int(c);
        EXPECT_EQ(BytesOf(c), std::string(1, char(b)));
    }
}

TEST(GbkDisplay, EveryPairWithACharacterDecodesAsQtDoesAndMapsBack)
{
    QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
    int pairs = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const char16_t c = gbk::PairChar(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
            if (!c)
                continue;
            ++pairs;
            const char bytes[2] = {char(lead), char(trail)};
            ASSERT_EQ(decoder.decode(QByteArrayView(bytes, 2)), QString(QChar(c)));
            ASSERT_EQ(BytesOf(c), std::string(bytes, 2));
        }
    // All of GBK's two-byte codes: 126 leads x 190 trails.
    EXPECT_EQ(pairs, 126 * 190);
}

TEST(GbkDisplay, PairsNeedALeadAndATrail)
{
    EXPECT_EQ(gbk::PairChar(0xD6, 0xD0), u'\u4E2D'); // 中
    EXPECT_EQ(gbk::PairChar(0xD6, 0x7F), 0);         // 0x7F is no trail
    EXPECT_EQ(gbk::PairChar(0xD6, 0x39), 0);
    EXPECT_EQ(gbk::PairChar(0x80, 0x40), 0); // 0x80 is no lead
    EXPECT_EQ(gbk::PairChar(0xFF, 0x40), 0);
}

TEST(GbkDisplay, TypedCharactersBecomeCodePage936)
{
    EXPECT_EQ(BytesOf(u'\u4E2D'), "\xD6\xD0");
    EXPECT_EQ(BytesOf(u'\u2028'), "\r\n"); // Shift+Enter
    EXPECT_EQ(BytesOf(u'\u20AC'), "\x80");
    EXPECT_EQ(BytesOf(u'\u00E9'), "\xA8\xA6"); // é is in GBK
    EXPECT_EQ(BytesOf(u'\u0E01'), "?");        // Thai is not
}

// The glyph warm-up draws this list: it must hold whatever the text view and
// the hex rows can show beyond ASCII, and nothing they never show.
TEST(GbkDisplay, NonAsciiShownCharactersAreWhatSingleBytesAndPairsShow)
{
    std::set<char16_t> shown;
    auto collect = [&](const QString &text) {
        for (const QChar c : text)
            if (c.unicode() >= 0x80)
                shown.insert(c.unicode());
    };
    memodisplay::ShownParagraph paragraph;
    for (int b = 0; b < 256; ++b) {
        const unsigned char byte = static_cast<unsigned char>(b);
        char16_t hex[1];
        memodisplay::HexRowChars(&byte, 1, hex);
        collect(QString(QChar(hex[0])));
        if (b == '\r' || b == '\n')
            continue;
        memodisplay::Show(reinterpret_cast<const char *>(&byte), 1, paragraph);
        collect(paragraph.text);
    }
    for (int lead = 0x80; lead <= 0xFF; ++lead)
        for (int trail = 0x40; trail <= 0xFF; ++trail) {
            const char bytes[2] = {char(lead), char(trail)};
            memodisplay::Show(bytes, 2, paragraph);
            collect(paragraph.text);
        }

    const QString listed = memodisplay::NonAsciiShownCharacters();
    std::set<char16_t> listedSet;
    for (const QChar c : listed) {
        EXPECT_GE(c.unicode(), 0x80);
        EXPECT_TRUE(listedSet.insert(c.unicode()).second) << "listed twice: " << std::hex << int(c.unicode());
    }
    EXPECT_EQ(listedSet, shown);
}

} // namespace
