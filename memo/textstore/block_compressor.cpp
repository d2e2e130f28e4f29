#include "memo/textstore/block_compressor.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace textstore {

BlockCompressor::BlockCompressor(int level) : level_(level), thread_([this] { Run(); }) {}

BlockCompressor::~BlockCompressor()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void BlockCompressor::Submit(uint64_t id, BlockPtr raw)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        backlog_ += raw->size;
        jobs_.push_back({id, std::move(raw)});
    }
    wake_.notify_one();
}

std::vector<BlockCompressor::Result> BlockCompressor::TakeResults()
{
    std::vector<Result> taken;
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(results_);
    for (const Result &r : taken)
        backlog_ -= r.rawSize;
    resultBytes_ = 0;
    return taken;
}

std::size_t BlockCompressor::Backlog() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return backlog_;
}

std::size_t BlockCompressor::ResultBytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return resultBytes_;
}

void BlockCompressor::WaitIdle()
{
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void BlockCompressor::DropQueued()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Job &job : jobs_)
        backlog_ -= job.raw->size;
    jobs_.clear();
    if (!busy_)
        idle_.notify_all();
}

void BlockCompressor::Run()
{
    // Packing can wait; the thread that appends (the window's) must not wait
    // for it.  A refusal leaves the thread at the usual priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kNice);
    BlockPacker packer(level_);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        if (stop_)
            return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lock.unlock();
        BlockPtr packed = packer.Pack(*job.raw);
        lock.lock();
        busy_ = false;
        if (packed)
            resultBytes_ += packed->Footprint();
        results_.push_back({job.id, std::move(packed), job.raw->size});
        if (jobs_.empty())
            idle_.notify_all();
    }
}

} // namespace textstore
