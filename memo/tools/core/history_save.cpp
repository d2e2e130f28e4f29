#include "memo/tools/core/history_save.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "memo/document/line_times.h"
#include "memo/tools/core/file_output.h"

namespace history {

using detail::ErrorText;

namespace {

constexpr std::size_t kFlushBytes = 1 << 20;

// Arrival times for offsets asked in increasing order.
class TimeWalk {
public:
    TimeWalk(const TimesSnapshot &times, uint64_t from) : reader_(times, from) {}
    Millis At(uint64_t offset)
    {
        while (!have_ || run_.offset + run_.count <= offset) {
            if (!reader_.Next(run_))
                return run_.time; // past the times known: the last one
            have_ = true;
        }
        return run_.time;
    }

private:
    TimesReader reader_;
    TimesReader::Run run_;
    bool have_ = false;
};

// Frame starts after offsets asked in increasing order.
class FrameWalk {
public:
    FrameWalk(const TimesSnapshot &times, uint64_t from) : reader_(times, from) {}
    // The first frame start after offset; UINT64_MAX when none.
    uint64_t NextAfter(uint64_t offset)
    {
        if (have_ && run_.offset > offset && run_.startsFrame)
            return run_.offset;
        while (reader_.Next(run_)) {
            if (run_.offset > offset && run_.startsFrame) {
                have_ = true;
                return run_.offset;
            }
        }
        have_ = false;
        return UINT64_MAX;
    }

private:
    TimesReader reader_;
    TimesReader::Run run_;
    bool have_ = false; // run_ is a frame start not yet passed
};

// The folder a path names its file in, and the file's own name.
void SplitPath(const std::string &path, std::string &folder, std::string &name)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

} // namespace

struct HistorySave::Impl {
    Request request;
    std::function<void()> onDone;
    std::atomic<bool> cancel{false}, done{false};
    std::atomic<uint64_t> consumed{0};
    Result result;
    std::thread thread;

    void Run();
    // Writes the formatted text; false on a failure (error set) or a cancel.
    bool WriteText(int fd, int &error);
    bool WriteRaw(detail::WriterThread &writer);
    bool WriteTimes(detail::WriterThread &writer);
    bool WriteHex(detail::WriterThread &writer);
    // Hands out a full buffer and takes the next one.
    bool PutWhenFull(detail::WriterThread &writer, detail::WriterThread::Chunk &chunk, bool always);
};

void HistorySave::Impl::Run()
{
    Result r;
    auto fail = [&r](int error) {
        r.error = error;
        r.errorText = ErrorText(error);
    };
    const std::string &path = request.path;
    std::string folder, name, temp;
    int fd = -1;
    do {
        struct stat existing = {};
        const bool exists = !path.empty() && ::stat(path.c_str(), &existing) == 0;
        SplitPath(path, folder, name);
        if (path.empty()) {
            fail(ENOENT);
            break;
        }
        // Found now, not after the whole text was written.
        if ((exists && S_ISDIR(existing.st_mode)) || name.empty()) {
            fail(EISDIR);
            break;
        }
        const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
        if (name.size() > std::size_t(nameMax > 0 ? nameMax : NAME_MAX)) {
            fail(ENAMETOOLONG);
            break;
        }
        static std::atomic<unsigned> serial{0};
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            temp = folder + "/.dualconsole-save-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0) {
            fail(errno);
            temp.clear();
            break;
        }
        if (exists && S_ISREG(existing.st_mode))
            (void)::fchmod(fd, existing.st_mode & 07777); // a replaced file keeps its permissions
        int error = 0;
        if (!WriteText(fd, error)) {
            if (!cancel.load())
                fail(error);
            break;
        }
        if (::fsync(fd) != 0) {
            fail(errno);
            break;
        }
        const int closed = ::close(fd);
        fd = -1;
        if (closed != 0) {
            fail(errno);
            break;
        }
        if (cancel.load())
            break;
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            fail(errno);
            break;
        }
        temp.clear();
        // The new name on the disk too; a folder that cannot be synced changes nothing for the file.
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            (void)::fsync(dir);
            ::close(dir);
        }
        r.ok = true;
    } while (false);
    if (fd >= 0)
        ::close(fd);
    if (!temp.empty())
        ::unlink(temp.c_str());
    if (!r.ok && r.error == 0 && cancel.load())
        r.cancelled = true;
    result = r;
    done.store(true, std::memory_order_release);
    if (onDone)
        onDone();
}

bool HistorySave::Impl::WriteText(int fd, int &error)
{
    detail::WriterThread writer(fd);
    bool made = false;
    switch (request.format) {
    case SaveFormat::Raw:
        made = WriteRaw(writer);
        break;
    case SaveFormat::Times:
        made = WriteTimes(writer);
        break;
    case SaveFormat::Hex:
        made = WriteHex(writer);
        break;
    }
    if (made && writer.Finish())
        return true;
    error = writer.Error();
    return false;
}

bool HistorySave::Impl::PutWhenFull(detail::WriterThread &writer, detail::WriterThread::Chunk &chunk, bool always)
{
    if (!always && chunk.buffer.size() < kFlushBytes)
        return true;
    chunk.count = chunk.buffer.size();
    if (!writer.Put(std::move(chunk)))
        return false;
    chunk = writer.Take();
    chunk.buffer.reserve(kFlushBytes + (1 << 18));
    return true;
}

bool HistorySave::Impl::WriteRaw(detail::WriterThread &writer)
{
    for (const textstore::TextSlice::Piece &piece : request.text.Pieces()) {
        if (cancel.load(std::memory_order_relaxed))
            return false;
        detail::WriterThread::Chunk chunk = writer.Take();
        if (piece.data->packed) {
            textstore::UnpackBlock(*piece.data, chunk.buffer);
            chunk.offset = piece.from;
        } else {
            chunk.bytes = piece.data->bytes.data() + piece.from;
            chunk.keep = piece.data;
        }
        chunk.count = piece.count;
        if (!writer.Put(std::move(chunk)))
            return false;
        consumed.fetch_add(piece.count, std::memory_order_relaxed);
    }
    return true;
}

bool HistorySave::Impl::WriteTimes(detail::WriterThread &writer)
{
    std::string unpacked;
    detail::WriterThread::Chunk chunk = writer.Take();
    detail::LineTimesFormat format;
    TimeWalk times(request.times, request.firstOffset);
    uint64_t at = request.firstOffset;
    for (const textstore::TextSlice::Piece &piece : request.text.Pieces()) {
        if (cancel.load(std::memory_order_relaxed))
            return false;
        const char *bytes = textstore::UnpackBlock(*piece.data, unpacked) + piece.from;
        // Bounded pieces of output, so that the buffers stay small.
        for (std::size_t done = 0; done < piece.count;) {
            const std::size_t take = std::min<std::size_t>(piece.count - done, 1 << 16);
            format.Append(
                bytes + done, take, [&](std::size_t i) { return times.At(at + done + i); }, chunk.buffer);
            done += take;
            if (!PutWhenFull(writer, chunk, false))
                return false;
        }
        at += piece.count;
        consumed.fetch_add(piece.count, std::memory_order_relaxed);
    }
    return PutWhenFull(writer, chunk, true);
}

bool HistorySave::Impl::WriteHex(detail::WriterThread &writer)
{
    const TimesSnapshot &snapshot = request.times;
    const uint64_t first = request.firstOffset, end = first + request.text.Size();
    // Rows as the view has them: from the frame's start, cut at frame starts.
    uint64_t frameStart = 0;
    if (first < snapshot.Size())
        frameStart = snapshot.FrameStart(snapshot.FrameOf(first));
    FrameWalk frames(snapshot, first);
    TimeWalk times(snapshot, first);
    uint64_t nextFrame = frames.NextAfter(first);
    auto rowEndFrom = [&](uint64_t start) {
        const uint64_t aligned = frameStart + ((start - frameStart) / kBytesPerRow + 1) * kBytesPerRow;
        return std::min({aligned, nextFrame, end});
    };
    uint64_t rowStart = first, rowEnd = rowEndFrom(first);
    unsigned char row[kBytesPerRow];
    std::size_t inRow = 0;
    std::string unpacked;
    detail::WriterThread::Chunk chunk = writer.Take();
    for (const textstore::TextSlice::Piece &piece : request.text.Pieces()) {
        if (cancel.load(std::memory_order_relaxed))
            return false;
        const auto *bytes =
            reinterpret_cast<const unsigned char *>(textstore::UnpackBlock(*piece.data, unpacked)) + piece.from;
        for (std::size_t i = 0; i < piece.count;) {
            const std::size_t take = std::min<std::size_t>(piece.count - i, rowEnd - rowStart - inRow);
            std::copy(bytes + i, bytes + i + take, row + inRow);
            inRow += take;
            i += take;
            if (rowStart + inRow < rowEnd)
                continue;
            if (request.withTimes) {
                AppendClockText(times.At(rowStart), chunk.buffer);
                chunk.buffer.append(2, ' ');
            }
            AppendHexRow(rowStart, row, inRow, request.characters, chunk.buffer);
            chunk.buffer.push_back('\n');
            rowStart = rowEnd;
            inRow = 0;
            if (rowStart == nextFrame) {
                frameStart = nextFrame;
                nextFrame = frames.NextAfter(rowStart);
            }
            rowEnd = rowEndFrom(rowStart);
            if (!PutWhenFull(writer, chunk, false))
                return false;
        }
        consumed.fetch_add(piece.count, std::memory_order_relaxed);
    }
    return PutWhenFull(writer, chunk, true);
}

// ---- the handle ----------------------------------------------------------------------

HistorySave::HistorySave(Request request, std::function<void()> onDone) : impl_(std::make_unique<Impl>())
{
    impl_->request = std::move(request);
    impl_->onDone = std::move(onDone);
    impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

HistorySave::~HistorySave()
{
    impl_->cancel.store(true);
    impl_->thread.join();
}

void HistorySave::Cancel() { impl_->cancel.store(true); }

bool HistorySave::Done() const { return impl_->done.load(std::memory_order_acquire); }

double HistorySave::Progress() const
{
    if (Done())
        return 1.0;
    const uint64_t total = impl_->request.text.Size();
    return total ? double(impl_->consumed.load(std::memory_order_relaxed)) / double(total) : 0.0;
}

HistorySave::Result HistorySave::GetResult() const
{
    if (!Done())
        return Result();
    return impl_->result;
}

} // namespace history
