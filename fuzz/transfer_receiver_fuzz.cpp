// The receiving engine (transfer::FileReceiver) fed any bytes in any pieces,
// blocks made whole from the input now and then (so that the engine gets
// far), time passing between them, a fake clock and an in-memory file side
// that may fail to create, write or save.  Against a plain model of what it
// may do:
// - every file it saves holds the data of intact blocks (number pair and
//   check good) that came in that order, numbered 1, 2, 3, ... (at most cut
//   short by a size); XMODEM without a size keeps whole blocks;
// - the file side sees only safe names, in the folder it was given, and no
//   temporary file outlives the transfer; a file is saved only if reported;
// - its deadline always lies ahead of the clock, or it has finished, and
//   with no more input it finishes within a bounded number of ticks;
// - what it has for the line stays small: at most an answer (two bytes) for
//   each byte that came, and a cancel.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tests/transfer/core/memory_file_side.h"
#include "transfer/core/file_receiver.h"
#include "transfer/core/safe_name.h"

namespace {

using namespace transfer;

struct IntactBlock {
    std::size_t at;
    std::size_t end;
    uint8_t number;
    std::string data;
};

std::vector<IntactBlock> IntactBlocks(const std::string &stream, Check check)
{
    std::vector<IntactBlock> blocks;
    const auto *bytes = reinterpret_cast<const uint8_t *>(stream.data());
    for (std::size_t at = 0; at < stream.size(); ++at) {
        const std::size_t size = DataSizeOf(bytes[at]);
        const std::size_t whole = BlockBytes(size, check);
        if (size > 0 && at + whole <= stream.size() && BlockIntact(bytes + at, whole, check))
            blocks.push_back({at, at + whole, bytes[at + 1], stream.substr(at + 3, size)});
    }
    return blocks;
}

// Whether saved[pos..] is a prefix of the data of intact blocks numbered
// number, number + 1, ... that begin at or after from, in stream order; end
// is then where the last of them ends.
bool FromChain(const std::string &saved, std::size_t pos, uint32_t number, std::size_t from,
               const std::vector<IntactBlock> &blocks, bool wholeBlocks, std::size_t &end,
               std::set<std::pair<std::size_t, std::size_t>> &failed)
{
    if (pos == saved.size()) {
        end = from;
        return true;
    }
    if (!failed.insert({pos, from}).second)
        return false;
    for (const IntactBlock &block : blocks) {
        if (block.at < from || block.number != static_cast<uint8_t>(number))
            continue;
        const std::size_t take = std::min(block.data.size(), saved.size() - pos);
        if (wholeBlocks && take < block.data.size())
            continue;
        if (saved.compare(pos, take, block.data, 0, take) != 0)
            continue;
        if (FromChain(saved, pos + take, number + 1, block.end, blocks, wholeBlocks, end, failed))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const Protocol protocol =
        input.PickValueInArray({Protocol::Xmodem, Protocol::XmodemCrc, Protocol::Xmodem1k, Protocol::Ymodem});
    const Check check = protocol == Protocol::Xmodem ? Check::Sum : Check::Crc;
    const bool ymodem = protocol == Protocol::Ymodem;

    transfertest::MemoryFileSide files;
    const uint8_t failures = input.ConsumeIntegral<uint8_t>();
    if (failures & 0x01)
        files.createError = EACCES;
    if (failures & 0x02) {
        files.writeError = ENOSPC;
        files.writeLimit = input.ConsumeIntegralInRange<std::size_t>(0, 4096);
    }
    if (failures & 0x04)
        files.commitError = ENOENT;

    ReceiveOptions options;
    options.protocol = protocol;
    options.target = ymodem ? "/in" : "/in/file";
    if (!ymodem && (failures & 0x08))
        options.size = input.ConsumeIntegralInRange<uint64_t>(0, 8192);

    TimePoint now{std::chrono::hours(1)};
    std::string stream; // every byte fed, in order
    std::vector<ReceivedFile> received;
    {
        FileReceiver receiver(files, options, now);
        receiver.TakeOutput();
        constexpr std::size_t kAnswers = 2 * kCancelBytes + 2;
        while (input.remaining_bytes() > 0 && !receiver.Finished()) {
            std::string piece;
            switch (input.ConsumeIntegralInRange(0, 5)) {
            case 0:
            case 1:
                piece = input.ConsumeRandomLengthString(2048);
                break;
            case 2: { // an intact block of the input's bytes
                const uint8_t number = input.ConsumeIntegral<uint8_t>();
                const std::size_t blockSize = input.ConsumeBool() ? kLongBlock : kShortBlock;
                const std::string body = input.ConsumeRandomLengthString(blockSize);
                const Check as = input.ConsumeIntegralInRange(0, 7) == 0 ? Check::Sum : check;
                AppendBlock(piece, number, reinterpret_cast<const uint8_t *>(body.data()), body.size(), blockSize, as,
                            kPad);
                break;
            }
            case 3: { // an intact block 0 with a name and fields from the input
                std::string header = input.ConsumeRandomLengthString(128);
                header.resize(kShortBlock, '\0');
                AppendBlock(piece, 0, reinterpret_cast<const uint8_t *>(header.data()), header.size(), kShortBlock,
                            check, 0);
                break;
            }
            case 4: {
                now += std::chrono::milliseconds(input.ConsumeIntegralInRange(0, 20000));
                if (now >= receiver.Deadline())
                    receiver.Tick(now);
                FUZZ_CHECK(receiver.Finished() || receiver.Deadline() > now);
                FUZZ_CHECK(receiver.Output().size() <= kAnswers);
                receiver.TakeOutput();
                continue;
            }
            case 5:
                if (input.ConsumeBool())
                    receiver.Cancel(now);
                else
                    receiver.LineLost(now);
                FUZZ_CHECK(receiver.Finished());
                continue;
            }
            stream += piece;
            receiver.Received(piece.data(), piece.size(), now);
            FUZZ_CHECK(receiver.Finished() || receiver.Deadline() > now);
            FUZZ_CHECK(receiver.Output().size() <= kAnswers + 2 * piece.size());
            receiver.TakeOutput();
        }
        for (int ticks = 0; !receiver.Finished(); ++ticks) {
            FUZZ_CHECK(ticks < 200);
            const TimePoint before = receiver.Deadline();
            now = std::max(now, before);
            receiver.Tick(now);
            FUZZ_CHECK(receiver.Finished() || receiver.Deadline() > before);
            FUZZ_CHECK(receiver.Output().size() <= kAnswers);
            receiver.TakeOutput();
        }
        FUZZ_CHECK(files.openSinks == 0); // an engine that has ended holds no file
        received = receiver.Files();
        FUZZ_CHECK(receiver.Result().outcome != Outcome::Completed || !ymodem || received.size() == files.saved.size());
    }
    FUZZ_CHECK(files.openSinks == 0);
    FUZZ_CHECK(files.saved.size() == received.size());

    for (const auto &[folder, name] : files.created) {
        if (ymodem) {
            FUZZ_CHECK(folder == "/in");
            FUZZ_CHECK(IsSafeFileName(name));
        } else {
            FUZZ_CHECK(folder == "/in" && name == "file");
        }
    }

    const std::vector<IntactBlock> blocks = IntactBlocks(stream, check);
    std::size_t from = 0;
    for (const ReceivedFile &file : received) {
        const auto saved = files.saved.find(file.path);
        FUZZ_CHECK(saved != files.saved.end());
        const std::string &bytes = saved->second.bytes;
        FUZZ_CHECK(bytes.size() == file.size);
        const bool wholeBlocks = !ymodem && !options.size;
        if (!ymodem && options.size)
            FUZZ_CHECK(bytes.size() <= *options.size);
        std::set<std::pair<std::size_t, std::size_t>> failed;
        std::size_t end = from;
        FUZZ_CHECK(FromChain(bytes, 0, 1, from, blocks, wholeBlocks, end, failed));
        from = end;
    }
    return 0;
}
