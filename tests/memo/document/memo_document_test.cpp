// The memo's document: one way in for a received chunk (observers first, then
// the store and the times, then the observers again), edits and undo told as
// they happen, the history kept in step, and several observers of one history.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memo/document/memo_document.h"

namespace {

bool NoPair(unsigned char, unsigned char) { return false; }
bool GbkLikePair(unsigned char lead, unsigned char trail) { return lead >= 0x81 && trail >= 0x40; }

// A code page with no pairs: every byte one character.
constexpr textstore::Encoding kBytes{{0xFF, 0x00}, NoPair};
// Pairs as in code page 936, without asking Qt which ones it knows.
constexpr textstore::Encoding kPairs{textstore::kGbkLeads, GbkLikePair};

// Writes down what it is told, and what the document held at that moment.
class Recorder : public MemoDocumentObserver {
public:
    explicit Recorder(MemoDocument &document) : document_(document) { document_.AddObserver(this); }
    ~Recorder() override { document_.RemoveObserver(this); }

    std::vector<std::string> events;

    void Receiving(const char *bytes, std::size_t count, history::Millis time) override
    {
        events.push_back("receiving " + std::string(bytes, count) + " at " + std::to_string(time) + " over " +
                         document_.Text());
    }
    void Appended(uint64_t oldSize, uint64_t) override
    {
        events.push_back("appended from " + std::to_string(oldSize) + ": " + document_.Text());
    }
    void Editing(uint64_t begin, uint64_t end) override
    {
        events.push_back("editing " + std::to_string(begin) + ".." + std::to_string(end) + " of " + document_.Text());
    }
    void Edited(uint64_t begin, uint64_t removed, uint64_t inserted) override
    {
        events.push_back("edited " + std::to_string(begin) + " -" + std::to_string(removed) + " +" +
                         std::to_string(inserted) + ": " + document_.Text());
    }
    void MarkAdded(uint64_t offset) override { events.push_back("mark at " + std::to_string(offset)); }
    void SelectionMoved() override
    {
        events.push_back("selection " + std::to_string(document_.Anchor()) + ".." + std::to_string(document_.Caret()));
    }
    void Showing() override { events.push_back("showing"); }

private:
    MemoDocument &document_;
};

class MemoDocumentTest : public ::testing::Test {
protected:
    MemoDocument document{kBytes};
};

TEST_F(MemoDocumentTest, AReceivedChunkReachesTheObserversBeforeTheStoreAndAgainAfterIt)
{
    Recorder first(document), second(document);
    document.Append("ab", 2, 1000);
    document.Append("cd", 2, 1005);
    document.Append("", 0, 1006); // nothing arrived: nobody is told
    const std::vector<std::string> expected = {"receiving ab at 1000 over ", "appended from 0: ab",
                                               "receiving cd at 1005 over ab", "appended from 2: abcd"};
    EXPECT_EQ(first.events, expected);
    EXPECT_EQ(second.events, expected);
    EXPECT_EQ(document.Times().TimeAt(1), 1000);
    EXPECT_EQ(document.Times().TimeAt(2), 1005);
    // The selection is the views' to move after an append.
    EXPECT_EQ(document.Caret(), 0u);
}

TEST_F(MemoDocumentTest, EditsAreToldAroundTheChangeAndUndoneWithTheirHistory)
{
    document.Append("hello world", 11, 1000);
    Recorder recorder(document);
    document.Select(6, 11);
    document.ReplaceSelection("there");
    EXPECT_EQ(document.Text(), "hello there");
    EXPECT_EQ(document.Caret(), 11u);
    EXPECT_NE(document.Times().TimeAt(6), 1000); // stamped when it was put in
    ASSERT_TRUE(document.CanUndo());
    ASSERT_TRUE(document.Undo());
    EXPECT_EQ(document.Text(), "hello world");
    EXPECT_EQ(document.SelectionBegin(), 6u);
    EXPECT_EQ(document.SelectionEnd(), 11u);
    EXPECT_FALSE(document.Undo());
    const std::vector<std::string> expected = {
        "selection 6..11",  "editing 6..11 of hello world", "edited 6 -5 +5: hello there",
        "selection 11..11", "editing 6..11 of hello there", "edited 6 -5 +5: hello world",
        "selection 6..11",
    };
    EXPECT_EQ(recorder.events, expected);
}

TEST_F(MemoDocumentTest, AnAppendEndsWhatCanBeUndone)
{
    document.Append("ab", 2, 1000);
    document.Select(2, 2);
    document.ReplaceSelection("x", true);
    ASSERT_TRUE(document.CanUndo());
    document.Append("c", 1, 1001);
    EXPECT_FALSE(document.CanUndo());
    EXPECT_EQ(document.Text(), "abxc");
}

TEST_F(MemoDocumentTest, SetTextReplacesEverythingOnceAndTheSameTextChangesNothing)
{
    document.Append("old", 3, 1000);
    document.AddMark(history::MarkKind::DeviceLost);
    document.Select(1, 3);
    Recorder recorder(document);
    document.SetText("new!");
    EXPECT_EQ(document.Text(), "new!");
    EXPECT_EQ(document.Marks().Between(0, 5).size(), 0u);
    EXPECT_EQ(document.Caret(), 0u);
    EXPECT_EQ(document.Anchor(), 0u);
    document.SetText("new!");
    const std::vector<std::string> expected = {"editing 0..3 of old", "edited 0 -3 +4: new!", "selection 0..0"};
    EXPECT_EQ(recorder.events, expected);
}

TEST_F(MemoDocumentTest, MarksStandAtTheEndAndFollowEditsBeforeThem)
{
    document.Append("abcd", 4, 1000);
    Recorder recorder(document);
    document.AddMark(history::MarkKind::ConnectionLost);
    document.Select(0, 2);
    document.ReplaceSelection(std::string());
    const std::vector<history::Mark> marks = document.Marks().Between(0, 3);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].offset, 2u);
    EXPECT_EQ(marks[0].kind, history::MarkKind::ConnectionLost);
    EXPECT_EQ(recorder.events.front(), "mark at 4");
}

TEST_F(MemoDocumentTest, SelectionInTextPositionsCountsAPairOnceAndMovesToCaretStops)
{
    MemoDocument pairs(kPairs);
    const std::string text = "a\xC4\xE3"
                             "b\r\nc";
    pairs.Append(text.data(), text.size(), 1000);
    pairs.SetSelStart(1);
    pairs.SetSelLength(2); // the pair and "b"
    EXPECT_EQ(pairs.SelectionBegin(), 1u);
    EXPECT_EQ(pairs.SelectionEnd(), 4u);
    EXPECT_EQ(pairs.SelectedBytes(), "\xC4\xE3"
                                     "b");
    pairs.MoveCaret(2, false); // inside the pair: back to its start
    EXPECT_EQ(pairs.Caret(), 1u);
    pairs.MoveCaret(100, true);
    EXPECT_EQ(pairs.Caret(), text.size());
    EXPECT_EQ(pairs.Anchor(), 1u);
    EXPECT_EQ(pairs.SelLength(), 5u); // pair, b, CR, LF, c
}

TEST_F(MemoDocumentTest, ShowingIsToldToEveryObserver)
{
    Recorder a(document), b(document);
    document.Showing();
    EXPECT_EQ(a.events, std::vector<std::string>{"showing"});
    EXPECT_EQ(b.events, std::vector<std::string>{"showing"});
}

} // namespace
