#include "memo/textstore/block_codec.h"

#include <cstdint>
#include <stdexcept>

#include <sys/mman.h>
#include <unistd.h>

#include <zstd.h>

namespace textstore {

BlockPtr MakeRawBlock(std::string bytes)
{
    auto data = std::make_shared<BlockData>();
    data->size = bytes.size();
    data->bytes = std::move(bytes);
    data->packed = false;
    return data;
}

std::string NewBlockBuffer(std::size_t capacity)
{
    std::string buffer;
    buffer.reserve(capacity);
#ifdef MADV_POPULATE_WRITE
    // Linux 5.14 and later; elsewhere the pages fault in as they are written.
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const auto from = (uintptr_t(buffer.data()) + page - 1) & ~(page - 1);
    const auto to = (uintptr_t(buffer.data()) + capacity) & ~(page - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#endif
    return buffer;
}

BlockPacker::BlockPacker(int level) : context_(ZSTD_createCCtx()), level_(level)
{
    if (!context_)
        throw std::bad_alloc();
}

BlockPacker::~BlockPacker() { ZSTD_freeCCtx(context_); }

BlockPtr BlockPacker::Pack(const BlockData &raw)
{
    scratch_.resize(ZSTD_compressBound(raw.size));
    const size_t n = ZSTD_compressCCtx(context_, scratch_.data(), scratch_.size(), raw.bytes.data(), raw.size, level_);
    if (ZSTD_isError(n) || n >= raw.size)
        return nullptr;
    auto data = std::make_shared<BlockData>();
    data->bytes.assign(scratch_.data(), n); // exact size: the frame stays for days
    data->size = raw.size;
    data->packed = true;
    return data;
}

const char *UnpackBlock(const BlockData &data, std::string &out)
{
    if (!data.packed)
        return data.bytes.data();
    out.resize(data.size);
    const size_t n = ZSTD_decompress(out.data(), out.size(), data.bytes.data(), data.bytes.size());
    if (ZSTD_isError(n) || n != data.size)
        throw std::runtime_error("textstore: corrupt block");
    return out.data();
}

} // namespace textstore
