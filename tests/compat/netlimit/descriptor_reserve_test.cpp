// The process's descriptor reserve: the limit raised at start and the spare
// descriptors held back for the moment the process runs out.
#include <sys/resource.h>

#include <climits>

#include <gtest/gtest.h>

#include "compat/scktcomp/descriptor_budget.h"

namespace {

TEST(DescriptorReserve, SparesHoldAsManyAsAskedAndReleaseThemAll)
{
    for (int count : {0, 1, kDefaultSpareDescriptors, 3 * kDefaultSpareDescriptors}) {
        SCOPED_TRACE(count);
        const long before = OpenDescriptorCount();
        {
            SpareDescriptors spares(count);
            spares.Hold();
            EXPECT_EQ(spares.Held(), count);
            EXPECT_EQ(OpenDescriptorCount(), before + count);
            spares.Hold(); // holding again takes no more
            EXPECT_EQ(OpenDescriptorCount(), before + count);
            spares.Release();
            EXPECT_EQ(spares.Held(), 0);
            EXPECT_EQ(OpenDescriptorCount(), before);
            spares.Hold();
        } // the destructor releases what is held
        EXPECT_EQ(OpenDescriptorCount(), before);
    }
}

TEST(DescriptorReserve, TheSoftLimitIsRaisedToTheHardLimit)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max > 64) {
        rlimit lowered = limit;
        lowered.rlim_cur = 64;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    const long raised = RaiseDescriptorLimit();
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
    EXPECT_EQ(raised, limit.rlim_max == RLIM_INFINITY ? LONG_MAX : static_cast<long>(limit.rlim_max));
    EXPECT_EQ(SoftDescriptorLimit(), raised);
}

} // namespace
