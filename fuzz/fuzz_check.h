// What a fuzz target does when the code under test and its model disagree:
// it says which check failed and aborts, so that libFuzzer keeps the input
// as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void FuzzCheckFailed(const char *check, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: model and code differ: %s\n", file, line, check);
    std::abort();
}

#define FUZZ_CHECK(condition) ((condition) ? void(0) : FuzzCheckFailed(#condition, __FILE__, __LINE__))
