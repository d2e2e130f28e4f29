#include "bench/flood/flood_log.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "bench/flood/stream_hash.h"
#include "memo/tools/ui/memo_log.h"
#include "memo/tools/ui/receive_tools.h"
#include "memo/view/memo.h"

std::string FloodLogFolder()
{
    const char *folder = std::getenv("DC_BENCH_LOG_DIR");
    return folder ? folder : "";
}

MemoLog *StartFloodLog(TMemo &memo, const std::string &folder, const char *name)
{
    // The window's memos have their tools; a memo on its own gets a log.
    ReceiveTools *tools = ReceiveTools::Of(&memo);
    MemoLog *log = tools ? &tools->Log() : new MemoLog(&memo);
    const std::string path = folder + "/" + name;
    std::remove(path.c_str()); // a log appends: start empty
    if (!log->Start(path, false)) {
        std::printf("  log           cannot be made: %s\n", path.c_str());
        return nullptr;
    }
    std::printf("  log           to %s\n", path.c_str());
    return log;
}

bool ReportFloodLog(MemoLog &log, uint64_t sentHash)
{
    const std::string path = log.Path();
    log.Stop();
    std::ifstream in(path, std::ios::binary);
    StreamHash hash;
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        hash.Add(buffer.data(), std::size_t(in.gcount()));
    }
    const bool intact = hash.Value() == sentHash;
    std::printf("  log           %.1f MB written, %s\n", double(hash.Length()) / 1e6,
                intact ? "exactly what was sent" : "DIFFERS from what was sent");
    return intact;
}
