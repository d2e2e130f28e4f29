#include "compat/scktcomp/descriptor_budget.h"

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

long RaiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > LONG_MAX ? LONG_MAX : static_cast<long>(limit.rlim_cur);
}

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

SpareDescriptors::SpareDescriptors(int count) : count_(count < 0 ? 0 : count)
{
    fds_.reserve(static_cast<size_t>(count_));
}

void SpareDescriptors::Hold()
{
    while (Held() < count_) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        fds_.push_back(fd);
    }
}

void SpareDescriptors::Release()
{
    for (int fd : fds_)
        close(fd);
    fds_.clear();
}
