// The send memo's history: its limit, a send again moving to the end, the
// walk with ctrl+Up/Down and Esc, and the string the window keeps.
#include "commands/core/send_history.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/core/history_navigator.h"

namespace {

using commands::HistoryEntry;
using commands::HistoryNavigator;
using commands::LineEnding;
using commands::SendHistory;

HistoryEntry Entry(const std::string &text, bool hex = false, LineEnding ending = LineEnding::None)
{
    HistoryEntry entry;
    entry.text = text;
    entry.options.hex = hex;
    entry.options.ending = ending;
    return entry;
}

std::vector<std::string> Texts(const SendHistory &history)
{
    std::vector<std::string> texts;
    for (const HistoryEntry &entry : history.Entries())
        texts.push_back(entry.text);
    return texts;
}

TEST(SendHistoryTest, KeepsTheNewestUpToTheLimit)
{
    SendHistory history;
    for (int i = 0; i < 250; ++i)
        history.Add(Entry(std::to_string(i)));
    ASSERT_EQ(history.Size(), SendHistory::kLimit);
    EXPECT_EQ(history.Entries().front().text, "50");
    EXPECT_EQ(history.Entries().back().text, "249");
}

TEST(SendHistoryTest, ASendAgainMovesItsEntryToTheEnd)
{
    SendHistory history;
    history.Add(Entry("AT"));
    history.Add(Entry("ATI"));
    history.Add(Entry("AT"));
    EXPECT_EQ(Texts(history), (std::vector<std::string>{"ATI", "AT"}));
    // The same text with other options is another send.
    history.Add(Entry("ATI", false, LineEnding::CrLf));
    EXPECT_EQ(Texts(history), (std::vector<std::string>{"ATI", "AT", "ATI"}));
}

TEST(SendHistoryTest, ComesBackFromItsStringWithAnyBytesAndOptions)
{
    SendHistory history;
    history.Add(Entry("AT\r\n\xD6\xD0", false, LineEnding::Cr)); // GBK 中
    history.Add(Entry(std::string("\xFF\x00\x81", 3)));          // no code page text
    HistoryEntry withChecksum = Entry("01 03 00 00 00 02", true);
    codec::CrcParameters custom{16, 0x1021, 0x1D0F, false, false, 0};
    withChecksum.options.checksum = codec::ChecksumSpec::For(*codec::ChecksumAlgorithm::Custom(custom));
    withChecksum.options.checksum->skipStart = 1;
    history.Add(withChecksum);
    const std::string kept = history.Serialize();

    SendHistory back;
    back.Add(Entry("replaced"));
    ASSERT_TRUE(back.Deserialize(kept));
    EXPECT_EQ(back.Entries(), history.Entries());
}

TEST(SendHistoryTest, AStringThatIsNoHistoryGivesAnEmptyOneAndBadEntriesAreLeftOut)
{
    SendHistory history;
    history.Add(Entry("AT"));
    EXPECT_FALSE(history.Deserialize("not json"));
    EXPECT_EQ(history.Size(), 0u);
    EXPECT_FALSE(history.Deserialize(R"({"text": "AT"})"));
    ASSERT_TRUE(history.Deserialize(
        R"([{"text": "A"}, {"hex": true}, {"text": "B", "ending": "X"}, {"text": "C", "checksum": "NOPE"},
            {"text_hex": "4"}, 5, {"text": "D", "ending": "LF"}])"));
    EXPECT_EQ(history.Entries(), (std::deque<HistoryEntry>{Entry("A"), Entry("D", false, LineEnding::Lf)}));
}

class HistoryNavigatorTest : public testing::Test {
protected:
    HistoryNavigatorTest()
    {
        for (const char *text : {"one", "two", "three"})
            history.Add(Entry(text));
    }
    SendHistory history;
    HistoryNavigator navigator{history};
    const HistoryEntry typing = Entry("half typ", true, LineEnding::CrLf);
};

TEST_F(HistoryNavigatorTest, WalksBackToTheOldestAndForwardToTheDraft)
{
    EXPECT_EQ(navigator.Back(typing)->text, "three");
    EXPECT_EQ(navigator.Back(Entry("three"))->text, "two");
    EXPECT_EQ(navigator.Back(Entry("two"))->text, "one");
    EXPECT_FALSE(navigator.Back(Entry("one"))) << "nothing older: the memo stays";
    EXPECT_EQ(navigator.Forward()->text, "two");
    EXPECT_EQ(navigator.Forward()->text, "three");
    EXPECT_EQ(navigator.Forward(), typing) << "past the newest, what was being typed comes back";
    EXPECT_FALSE(navigator.Walking());
    EXPECT_FALSE(navigator.Forward());
}

TEST_F(HistoryNavigatorTest, EscPutsBackTheDraftWithItsOptions)
{
    navigator.Back(typing);
    navigator.Back(Entry("edited on the way"));
    EXPECT_EQ(navigator.Escape(), typing);
    EXPECT_FALSE(navigator.Escape());
    // A new walk keeps the memo as it is now.
    EXPECT_EQ(navigator.Back(Entry("now"))->text, "three");
    EXPECT_EQ(navigator.Escape()->text, "now");
}

TEST_F(HistoryNavigatorTest, ASendEndsTheWalk)
{
    navigator.Back(typing);
    history.Add(Entry("two")); // sent again: now the newest
    navigator.Reset();
    EXPECT_FALSE(navigator.Walking());
    EXPECT_EQ(navigator.Back(Entry(""))->text, "two");
    EXPECT_EQ(navigator.Back(Entry(""))->text, "three");
}

TEST(HistoryNavigatorEmptyTest, AnEmptyHistoryHasNothingToShow)
{
    SendHistory history;
    HistoryNavigator navigator(history);
    EXPECT_FALSE(navigator.Back(Entry("typing")));
    EXPECT_FALSE(navigator.Walking());
    EXPECT_FALSE(navigator.Escape());
}

} // namespace
