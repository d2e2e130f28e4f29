// Marks move with the bytes around edits and are found by range.
#include <gtest/gtest.h>

#include "memo/document/marks.h"

using history::Mark;
using history::MarkKind;
using history::Marks;

namespace {

std::vector<uint64_t> Offsets(const Marks &marks)
{
    std::vector<uint64_t> out;
    for (const Mark &m : marks.Between(0, UINT64_MAX))
        out.push_back(m.offset);
    return out;
}

TEST(Marks, MoveWithTheBytesAroundEdits)
{
    Marks marks;
    marks.Add({10, 1000, MarkKind::DeviceLost});
    marks.Add({20, 2000, MarkKind::DeviceReturned});
    marks.Add({20, 2500, MarkKind::ConnectionLost});
    marks.Add({30, 3000, MarkKind::Reconnected});
    marks.Add({5, 3100, MarkKind::DeviceLost}); // out of order: raised to the last offset
    EXPECT_EQ(Offsets(marks), (std::vector<uint64_t>{10, 20, 20, 30, 30}));

    marks.Insert(20, 4); // typed right at two marks: they stay before the typed bytes
    EXPECT_EQ(Offsets(marks), (std::vector<uint64_t>{10, 20, 20, 34, 34}));
    marks.Insert(0, 1);
    EXPECT_EQ(Offsets(marks), (std::vector<uint64_t>{11, 21, 21, 35, 35}));
    marks.Erase(15, 10); // [15, 25): the marks at 21 go to 15, later ones move back
    EXPECT_EQ(Offsets(marks), (std::vector<uint64_t>{11, 15, 15, 25, 25}));
    marks.Erase(25, 100); // marks at the erase's start stay
    EXPECT_EQ(Offsets(marks), (std::vector<uint64_t>{11, 15, 15, 25, 25}));
    marks.Erase(0, 100);
    EXPECT_EQ(Offsets(marks), (std::vector<uint64_t>{0, 0, 0, 0, 0}));

    const std::vector<Mark> kept = marks.Between(0, 1);
    ASSERT_EQ(kept.size(), 5u);
    EXPECT_EQ(kept[1].time, 2000);
    EXPECT_EQ(kept[2].kind, MarkKind::ConnectionLost);
    marks.Clear();
    EXPECT_EQ(marks.Count(), 0u);
}

TEST(Marks, BetweenGivesTheMarksInAHalfOpenRange)
{
    Marks marks;
    for (uint64_t at : {0, 5, 5, 9, 100})
        marks.Add({at, history::Millis(at), MarkKind::DeviceLost});
    EXPECT_EQ(marks.Between(5, 9).size(), 2u);
    EXPECT_EQ(marks.Between(0, 5).size(), 1u);
    EXPECT_EQ(marks.Between(6, 9).size(), 0u);
    EXPECT_EQ(marks.Between(9, 9).size(), 0u);
    EXPECT_EQ(marks.Between(9, 7).size(), 0u);
    EXPECT_EQ(marks.Between(10, UINT64_MAX).size(), 1u);
    EXPECT_EQ(marks.Count(), 5u);
}

} // namespace
