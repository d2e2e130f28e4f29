/*
 * Writes a whole buffer to a descriptor and turns errno values into text.
 */
#include "platform/history/file_output.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace history::detail {

bool WriteAll(int fd, const char *bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Zero progress could repeat forever and sets no errno, so EIO gives the caller a cause to
        // read.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        count -= std::size_t(n);
    }
    return true;
}

std::string ErrorText(int error)
{
    char buffer[256];
    // The GNU strerror_r gives a pointer, maybe to a static text.
    return strerror_r(error, buffer, sizeof buffer);
}

} // namespace history::detail
