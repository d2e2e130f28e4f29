// The program's name as its messages on standard error begin and as its
// folder in the user's configuration is called.  The program names itself
// once at start, before anything else runs; until then it is the name it was
// started by.
#pragma once

#include <string>

const std::string &ProgramName();
void SetProgramName(const std::string &name);
