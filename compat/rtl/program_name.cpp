#include "compat/rtl/program_name.h"

#include <errno.h>

namespace {

std::string &Name()
{
    static std::string name = program_invocation_short_name;
    return name;
}

} // namespace

const std::string &ProgramName() { return Name(); }

void SetProgramName(const std::string &name) { Name() = name; }
