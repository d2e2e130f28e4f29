#include "platform/scktcomp/descriptor_budget.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Other parts of the program open and close descriptors too: count again
// after this many changes of our own even far from the limit.
constexpr int kRecountEvery = 256;

} // namespace

long SoftDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > LONG_MAX)
        return LONG_MAX;
    return static_cast<long>(limit.rlim_cur);
}

long OpenDescriptorCount()
{
    DIR *dir = opendir("/proc/self/fd");
    if (!dir) {
        if (errno == EMFILE || errno == ENFILE)
            return SoftDescriptorLimit();
        // No /proc: the lowest free number is a floor of the count.
        const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (probe < 0)
            return SoftDescriptorLimit();
        close(probe);
        return probe;
    }
    long count = 0;
    while (const dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count - 1; // the directory's own descriptor
}

bool DescriptorBudget::MayTakeOne()
{
    const long limit = SoftDescriptorLimit();
    if (open_ < 0 || changesSinceCount_ >= kRecountEvery || limit - open_ <= 2L * (reserve_ + 1)) {
        open_ = OpenDescriptorCount();
        changesSinceCount_ = 0;
    }
    return limit - open_ > reserve_;
}

void DescriptorBudget::Took()
{
    if (open_ >= 0)
        ++open_;
    ++changesSinceCount_;
}

void DescriptorBudget::Gave()
{
    if (open_ > 0)
        --open_;
    ++changesSinceCount_;
}

void SpareDescriptors::Hold()
{
    while (held_ < count_ && held_ < kDefaultSpareDescriptors) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        fds_[held_++] = fd;
    }
}

void SpareDescriptors::Release()
{
    while (held_ > 0)
        close(fds_[--held_]);
}
