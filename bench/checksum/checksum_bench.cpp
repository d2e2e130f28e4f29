// Checksum rates on one core, Qt-free; prints figures beside their goals:
//   compute  every algorithm over 64 KiB (goal: CRC-16/MODBUS at least
//            500 MB/s), and Boost's own crc_optimal loop for comparison
//   apply    a checksum written into frames of 64 KiB and of 8 bytes (a
//            Modbus read) with the frame copied first, as a send does
//   check    received frames checked against a spec, 64 KiB and 8 bytes
//            (goal: at least 300 MB/s, the record of received frames)
//   prepare  a 64-byte row made into its bytes, without and with a checksum
//            (goal: none costs nothing more than the row's own notation)
// Each figure is the best of five runs of about 0.2 s.
// Usage: checksum_bench [compute|apply|check|prepare|all]   (default: all)
#include <boost/crc.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/checksum_spec.h"
#include "commands/core/frame_options.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bytes per second of the best of five runs of work(), each repeated for
// about 0.2 s; work returns how many bytes it went over.
double Rate(const std::function<std::size_t()> &work)
{
    double best = 0;
    for (int run = 0; run < 5; ++run) {
        std::size_t bytes = 0;
        const Clock::time_point start = Clock::now();
        double seconds = 0;
        do {
            for (int i = 0; i < 16; ++i)
                bytes += work();
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        } while (seconds < 0.2);
        best = std::max(best, static_cast<double>(bytes) / seconds);
    }
    return best;
}

std::string Data(std::size_t size)
{
    std::string data(size, '\0');
    uint32_t x = 12345;
    for (char &c : data) {
        x = x * 1103515245 + 12345;
        c = static_cast<char>(x >> 16);
    }
    return data;
}

volatile uint32_t sink; // keeps the compiler from dropping the work

codec::ChecksumSpec Spec(const std::string &name)
{
    return codec::ChecksumSpec::For(*codec::ChecksumAlgorithm::Named(name));
}

void Compute()
{
    std::printf("compute: each algorithm over 64 KiB\n");
    const std::string data = Data(64 * 1024);
    for (const std::string &name : codec::ChecksumAlgorithm::CatalogueNames()) {
        const codec::ChecksumAlgorithm algorithm = *codec::ChecksumAlgorithm::Named(name);
        const double rate = Rate([&] {
            sink = algorithm.Compute(data);
            return data.size();
        });
        std::printf("  %-18s %8.0f MB/s%s\n", name.c_str(), rate / 1e6,
                    name == "CRC-16/MODBUS" ? "   (goal: at least 500)" : "");
    }
    const codec::ChecksumAlgorithm custom =
        *codec::ChecksumAlgorithm::Custom(codec::CrcParameters{16, 0x8005, 0xFFFF, true, true, 0});
    std::printf("  %-18s %8.0f MB/s   (CRC-16/MODBUS's parameters)\n", "CUSTOM-CRC", Rate([&] {
                                                                                         sink = custom.Compute(data);
                                                                                         return data.size();
                                                                                     }) / 1e6);
    std::printf("  %-18s %8.0f MB/s   (Boost's crc_optimal, one byte a step)\n", "boost CRC-16/MODBUS",
                Rate([&] {
                    boost::crc_optimal<16, 0x8005, 0xFFFF, 0, true, true> crc;
                    crc.process_bytes(data.data(), data.size());
                    sink = crc.checksum();
                    return data.size();
                }) / 1e6);
}

// "12.3 M frames/s", or k for fewer.
std::string FrameRate(double bytesPerSecond, std::size_t frameSize)
{
    const double frames = bytesPerSecond / static_cast<double>(frameSize);
    char text[32];
    if (frames >= 1e6)
        std::snprintf(text, sizeof text, "%7.1f M frames/s", frames / 1e6);
    else
        std::snprintf(text, sizeof text, "%7.1f k frames/s", frames / 1e3);
    return text;
}

// Frames as a send makes them: a copy of the bytes with the checksum written in.
void Apply()
{
    std::printf("apply: the frame copied and its checksum written in\n");
    for (std::size_t size : {std::size_t{6}, std::size_t{64 * 1024}}) {
        const std::string data = Data(size);
        for (const char *name : {"CRC-16/MODBUS", "CRC-32/ISO-HDLC", "LRC"}) {
            const codec::ChecksumSpec spec = Spec(name);
            std::string frame;
            const double rate = Rate([&] {
                frame = data;
                codec::ApplyChecksum(spec, frame);
                sink = static_cast<unsigned char>(frame.back());
                return frame.size();
            });
            std::printf("  %-16s %6zu-byte frames %8.0f MB/s %s\n", name, frame.size(), rate / 1e6,
                        FrameRate(rate, frame.size()).c_str());
        }
    }
}

void Check()
{
    std::printf("check: received frames against a spec (goal: at least 300 MB/s)\n");
    for (std::size_t size : {std::size_t{6}, std::size_t{62}, std::size_t{1022}, std::size_t{64 * 1024}}) {
        for (const char *name : {"CRC-16/MODBUS", "CRC-32/ISO-HDLC", "LRC"}) {
            const codec::ChecksumSpec spec = Spec(name);
            // Good frames of slightly different bytes, checked in turn.
            std::vector<std::string> frames;
            for (int i = 0; i < 64; ++i) {
                std::string frame = Data(size + i).substr(i);
                codec::ApplyChecksum(spec, frame);
                frames.push_back(frame);
            }
            std::size_t next = 0;
            const double rate = Rate([&] {
                const std::string &frame = frames[next++ & 63];
                sink = codec::CheckFrame(spec, frame).verdict;
                return frame.size();
            });
            std::printf("  %-16s %6zu-byte frames %8.0f MB/s %s\n", name, frames[0].size(), rate / 1e6,
                        FrameRate(rate, frames[0].size()).c_str());
        }
    }
}

void Prepare()
{
    std::printf("prepare: a 64-byte row (hex) made into its bytes\n");
    std::string text;
    for (int i = 0; i < 64; ++i)
        text += (i ? " " : "") + std::string(1, "0123456789ABCDEF"[i % 16]) + "1";
    commands::FrameOptions plain;
    plain.hex = true;
    commands::FrameOptions withCrc = plain;
    withCrc.checksum = Spec("CRC-16/MODBUS");
    const double notation = Rate([&] {
        sink = static_cast<uint32_t>(codec::ParseHexText(text).bytes.size());
        return std::size_t{64};
    });
    const double none = Rate([&] {
        sink = static_cast<uint32_t>(commands::PrepareFrame(text, plain).bytes.size());
        return std::size_t{64};
    });
    const double crc = Rate([&] {
        sink = static_cast<uint32_t>(commands::PrepareFrame(text, withCrc).bytes.size());
        return std::size_t{64};
    });
    std::printf("  the notation alone       %8.2f M rows/s\n", notation / 64 / 1e6);
    std::printf("  prepared, no checksum    %8.2f M rows/s\n", none / 64 / 1e6);
    std::printf("  prepared, CRC-16/MODBUS  %8.2f M rows/s\n", crc / 64 / 1e6);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string which = argc > 1 ? argv[1] : "all";
    bool any = false;
    if (which == "compute" || which == "all")
        Compute(), any = true;
    if (which == "apply" || which == "all")
        Apply(), any = true;
    if (which == "check" || which == "all")
        Check(), any = true;
    if (which == "prepare" || which == "all")
        Prepare(), any = true;
    if (!any) {
        std::fprintf(stderr, "usage: checksum_bench [compute|apply|check|prepare|all]\n");
        return 2;
    }
    return 0;
}
