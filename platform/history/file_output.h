// Writing to files the way the save and the log need it: whole buffers
// through short writes and signals, and the system's reason on failure.
#pragma once

#include <cstddef>
#include <string>

namespace history::detail {

// Writes all of bytes; false with errno left set when a write fails.
bool WriteAll(int fd, const char *bytes, std::size_t count);

// strerror's text for an errno value, safe on any thread.
std::string ErrorText(int error);

} // namespace history::detail
