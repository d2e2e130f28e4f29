// Writes a flood's bytes to standard output, to look at them or to see how
// well they compress:  flood_dump log 64 | zstd -1 | wc -c
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/flood/flood_source.h"

int main(int argc, char **argv)
{
    FloodKind kind;
    const std::size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
    if (argc < 3 || !ParseFloodKind(argv[1], kind) || mib == 0) {
        std::fprintf(stderr, "usage: flood_dump log|loglf|random|lines|flat MiB\n");
        return 2;
    }
    FloodSource source(kind);
    std::vector<char> chunk(1 << 16);
    for (std::size_t left = mib << 20; left > 0;) {
        const std::size_t n = std::min(chunk.size(), left);
        source.Fill(chunk.data(), n);
        for (std::size_t at = 0; at < n;) {
            const ssize_t written = write(STDOUT_FILENO, chunk.data() + at, n - at);
            if (written <= 0)
                return 1;
            at += std::size_t(written);
        }
        left -= n;
    }
    return 0;
}
