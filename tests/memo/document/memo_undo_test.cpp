// The memo's undo history on plain strings, without a widget: which edits
// join one step, and that undoing every step gives the text back.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memo/document/memo_undo.h"

namespace {

// A text edited as the memo edits its store, recording each edit.
class EditedText {
public:
    explicit EditedText(std::string text) : text_(std::move(text)) {}

    void Replace(uint64_t offset, uint64_t count, const std::string &bytes, bool typing)
    {
        if (MemoUndo::Keeps(count))
            undo.Record(offset, text_.substr(offset, count), bytes, typing);
        else
            undo.Clear();
        text_.replace(offset, count, bytes);
    }
    void Type(uint64_t offset, const std::string &bytes) { Replace(offset, 0, bytes, true); }
    // Undoes one step as MemoView::Undo does.
    void Undo()
    {
        const MemoUndo::Step step = undo.TakeLast();
        text_.replace(step.offset, step.inserted.size(), step.removed);
    }
    const std::string &Text() const { return text_; }

    MemoUndo undo;

private:
    std::string text_;
};

struct JoinCase {
    const char *name;
    std::function<void(EditedText &)> edits;
    std::vector<std::string> afterEachUndo; // the text after each undo, last step first
};

class UndoJoins : public testing::TestWithParam<JoinCase> {};

TEST_P(UndoJoins, TypingThatGoesOnIsOneStep)
{
    const JoinCase &c = GetParam();
    EditedText text("abc");
    c.edits(text);
    for (const std::string &expected : c.afterEachUndo) {
        ASSERT_FALSE(text.undo.Empty());
        text.Undo();
        EXPECT_EQ(text.Text(), expected);
    }
    EXPECT_TRUE(text.undo.Empty());
}

INSTANTIATE_TEST_SUITE_P(Table, UndoJoins,
                         testing::Values(JoinCase{"KeysInARow",
                                                  [](EditedText &t) {
                                                      t.Type(1, "x");
                                                      t.Type(2, "y");
                                                      t.Type(3, "\r\n");
                                                  },
                                                  {"abc"}},
                                         JoinCase{"KeysElsewhere",
                                                  [](EditedText &t) {
                                                      t.Type(1, "x");
                                                      t.Type(0, "y");
                                                  },
                                                  {"axbc", "abc"}},
                                         JoinCase{"APasteIsAStepOfItsOwn",
                                                  [](EditedText &t) {
                                                      t.Type(1, "x");
                                                      t.Replace(2, 0, "PASTE", false);
                                                      t.Type(7, "y");
                                                  },
                                                  {"axPASTEbc", "axbc", "abc"}},
                                         JoinCase{"TypingOverASelectionStartsAStepTheNextKeysJoin",
                                                  [](EditedText &t) {
                                                      t.Type(3, "d");
                                                      t.Replace(0, 2, "X", true);
                                                      t.Type(1, "Y");
                                                  },
                                                  {"abcd", "abc"}},
                                         JoinCase{"ADeleteIsAStepOfItsOwn",
                                                  [](EditedText &t) {
                                                      t.Type(3, "de");
                                                      t.Replace(4, 1, "", false);
                                                      t.Type(4, "f");
                                                  },
                                                  {"abcd", "abcde", "abc"}}),
                         [](const testing::TestParamInfo<JoinCase> &info) { return std::string(info.param.name); });

TEST(MemoUndo, AnEditTooLargeToKeepForgetsEverything)
{
    EXPECT_TRUE(MemoUndo::Keeps(MemoUndo::kMaxBytes));
    EXPECT_FALSE(MemoUndo::Keeps(MemoUndo::kMaxBytes + 1));
    EditedText text("abc");
    text.Type(0, "x");
    text.Replace(0, MemoUndo::kMaxBytes + 1, "", false); // replace clamps to the text, as the store does
    EXPECT_TRUE(text.undo.Empty());
}

// Any mix of edits, undone step by step, gives back every earlier text.
TEST(MemoUndo, UndoingEveryStepGivesBackTheText)
{
    std::mt19937 rng(7);
    EditedText text("0123456789\r\nabcdefghij");
    std::vector<std::string> history{text.Text()};
    for (int i = 0; i < 400; ++i) {
        const uint64_t offset = rng() % (text.Text().size() + 1);
        const uint64_t count = rng() % 3 == 0 ? std::min<uint64_t>(rng() % 4, text.Text().size() - offset) : 0;
        const std::string bytes = rng() % 4 == 0 ? std::string() : std::string(1 + rng() % 3, char('A' + rng() % 26));
        if (count == 0 && bytes.empty())
            continue;
        text.Replace(offset, count, bytes, rng() % 2 == 0);
        history.push_back(text.Text());
    }
    // Joined typing undoes several edits at once: each undo must land on
    // some earlier text, in order, and the last on the first text.
    std::size_t at = history.size() - 1;
    while (!text.undo.Empty()) {
        text.Undo();
        while (at > 0 && history[at] != text.Text())
            --at;
        ASSERT_EQ(history[at], text.Text());
    }
    EXPECT_EQ(text.Text(), history.front());
}

} // namespace
