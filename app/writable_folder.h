// Whether a folder can take the files the program would write into it.
#pragma once

#include <string>

// Empty when path is an existing folder this process may create files in,
// checked with access(W_OK) and by creating and removing a probe file;
// otherwise the reason (UTF-8), e.g. "No such file or directory".
std::string WhyFolderNotWritable(const std::string &path);
