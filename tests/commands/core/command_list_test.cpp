// The list as the window edits it: each change, what the view is told, and
// its undo putting back exactly what was there.
#include "commands/core/command_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using commands::CommandList;
using commands::CommandRow;
using commands::ListChange;

CommandRow Row(const std::string &name)
{
    CommandRow row;
    row.name = name;
    row.data = name + " data";
    return row;
}

std::vector<std::string> Names(const CommandList &list)
{
    std::vector<std::string> names;
    for (const CommandRow &row : list.Rows())
        names.push_back(row.name);
    return names;
}

class CommandListTest : public testing::Test {
protected:
    CommandListTest()
    {
        list.SetListener([this](const ListChange &change) { told.push_back(change); });
    }
    static commands::CommandListDocument FourRows()
    {
        commands::CommandListDocument document;
        for (const char *name : {"a", "b", "c", "d"})
            document.rows.push_back(Row(name));
        return document;
    }
    CommandList list{FourRows()};
    std::vector<ListChange> told;
};

struct Change {
    const char *what;
    std::function<bool(CommandList &)> change;
    std::vector<std::string> after;
    ListChange told;     // what the view hears of the change
    ListChange undoTold; // and of its undo
};

void PrintTo(const Change &c, std::ostream *os) { *os << c.what; }

class ListChangeTest : public CommandListTest, public testing::WithParamInterface<Change> {};

bool operator==(const ListChange &a, const ListChange &b)
{
    return a.kind == b.kind && a.index == b.index && a.to == b.to;
}

TEST_P(ListChangeTest, ChangesTellsAndIsUndoneExactly)
{
    const Change &c = GetParam();
    const std::vector<CommandRow> before = list.Rows();
    ASSERT_TRUE(c.change(list)) << c.what;
    EXPECT_EQ(Names(list), c.after) << c.what;
    ASSERT_EQ(told.size(), 1u) << c.what;
    EXPECT_TRUE(told[0] == c.told) << c.what << ": told kind " << int(told[0].kind) << " at " << told[0].index;
    ASSERT_TRUE(list.Undo()) << c.what;
    EXPECT_EQ(list.Rows(), before) << c.what;
    ASSERT_EQ(told.size(), 2u) << c.what;
    EXPECT_TRUE(told[1] == c.undoTold) << c.what << ": told kind " << int(told[1].kind) << " at " << told[1].index;
}

CommandRow Edited()
{
    CommandRow row = Row("B");
    row.format.hex = true;
    row.delayMs = 500;
    return row;
}

INSTANTIATE_TEST_SUITE_P(Changes, ListChangeTest,
                         testing::Values(Change{"add",
                                                [](CommandList &l) { return l.Add(Row("e")), true; },
                                                {"a", "b", "c", "d", "e"},
                                                {ListChange::Inserted, 4, 0},
                                                {ListChange::Removed, 4, 0}},
                                         Change{"insert",
                                                [](CommandList &l) { return l.Insert(1, Row("x")); },
                                                {"a", "x", "b", "c", "d"},
                                                {ListChange::Inserted, 1, 0},
                                                {ListChange::Removed, 1, 0}},
                                         Change{"edit in place",
                                                [](CommandList &l) { return l.Edit(1, Edited()); },
                                                {"a", "B", "c", "d"},
                                                {ListChange::Changed, 1, 0},
                                                {ListChange::Changed, 1, 0}},
                                         Change{"duplicate",
                                                [](CommandList &l) { return l.Duplicate(2); },
                                                {"a", "b", "c", "c", "d"},
                                                {ListChange::Inserted, 3, 0},
                                                {ListChange::Removed, 3, 0}},
                                         Change{"move up",
                                                [](CommandList &l) { return l.MoveUp(2); },
                                                {"a", "c", "b", "d"},
                                                {ListChange::Moved, 2, 1},
                                                {ListChange::Moved, 1, 2}},
                                         Change{"move down",
                                                [](CommandList &l) { return l.MoveDown(0); },
                                                {"b", "a", "c", "d"},
                                                {ListChange::Moved, 0, 1},
                                                {ListChange::Moved, 1, 0}},
                                         Change{"drag to the end",
                                                [](CommandList &l) { return l.Move(0, 3); },
                                                {"b", "c", "d", "a"},
                                                {ListChange::Moved, 0, 3},
                                                {ListChange::Moved, 3, 0}},
                                         Change{"drag to the top",
                                                [](CommandList &l) { return l.Move(3, 0); },
                                                {"d", "a", "b", "c"},
                                                {ListChange::Moved, 3, 0},
                                                {ListChange::Moved, 0, 3}},
                                         Change{"delete",
                                                [](CommandList &l) { return l.Remove(1); },
                                                {"a", "c", "d"},
                                                {ListChange::Removed, 1, 0},
                                                {ListChange::Inserted, 1, 0}},
                                         Change{"a file's list in place of this one",
                                                [](CommandList &l) {
                                                    commands::CommandListDocument document;
                                                    document.rows = {Row("z")};
                                                    document.extraJson = R"({"version":2})";
                                                    l.Replace(document);
                                                    return true;
                                                },
                                                {"z"},
                                                {ListChange::Reset, 0, 0},
                                                {ListChange::Reset, 0, 0}}));

TEST_F(CommandListTest, AnIndexOutOfRangeChangesNothingAndLeavesNoStep)
{
    EXPECT_FALSE(list.Insert(5, Row("x")));
    EXPECT_FALSE(list.Edit(4, Row("x")));
    EXPECT_FALSE(list.Duplicate(4));
    EXPECT_FALSE(list.MoveUp(0));
    EXPECT_FALSE(list.MoveDown(3));
    EXPECT_FALSE(list.Move(1, 4));
    EXPECT_FALSE(list.Remove(4));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_TRUE(told.empty());
    EXPECT_FALSE(list.CanUndo());
    EXPECT_FALSE(list.Undo());
}

TEST_F(CommandListTest, AnEditThatChangesNothingIsNoStep)
{
    EXPECT_TRUE(list.Edit(1, Row("b")));
    EXPECT_TRUE(list.Move(2, 2));
    EXPECT_TRUE(told.empty());
    EXPECT_FALSE(list.CanUndo());
}

TEST_F(CommandListTest, ChangesAreUndoneLastFirstUpToTheLimit)
{
    list.Remove(0);   // b c d
    list.MoveDown(0); // c b d
    list.Edit(2, Row("D"));
    ASSERT_TRUE(list.Undo());
    EXPECT_EQ(Names(list), (std::vector<std::string>{"c", "b", "d"}));
    ASSERT_TRUE(list.Undo());
    EXPECT_EQ(Names(list), (std::vector<std::string>{"b", "c", "d"}));
    ASSERT_TRUE(list.Undo());
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_FALSE(list.CanUndo());

    for (std::size_t i = 0; i < CommandList::kUndoSteps + 5; ++i)
        list.Add(Row("n" + std::to_string(i)));
    std::size_t undone = 0;
    while (list.Undo())
        ++undone;
    EXPECT_EQ(undone, CommandList::kUndoSteps);
    EXPECT_EQ(list.Size(), 4u + 5u); // the oldest five additions are kept
}

} // namespace
