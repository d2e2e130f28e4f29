#include "send/core/send_source.h"

#include <algorithm>
#include <cstring>

long MemorySource::Read(char *buffer, std::size_t max)
{
    const std::size_t count = std::min(max, bytes_.size() - offset_);
    if (count > 0)
        std::memcpy(buffer, bytes_.data() + offset_, count);
    offset_ += count;
    return static_cast<long>(count);
}

bool MemorySource::TakeAll(std::string *bytes)
{
    if (offset_ == 0)
        bytes->swap(bytes_);
    else
        bytes->assign(bytes_, offset_, std::string::npos);
    bytes_.clear();
    offset_ = 0;
    return true;
}
