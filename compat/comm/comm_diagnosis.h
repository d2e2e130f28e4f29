// The one line on standard error that tells the operator why a port would not
// open, where the window only shows its fixed box:
//   dualconsole: COM4 (/dev/ttyUSB0): Permission denied; add your user to the dialout group
//   dualconsole: COM4 (/dev/ttyUSB0): Device or resource busy; held by process 1234 (minicom)
#pragma once

#include <exception>

#include "compat/rtl/sysutils.h"

// The line (without its newline) for error, the exception OpenPort, or the
// steps before it, raised for the port named commName.
AnsiString DescribeOpenFailure(const AnsiString &commName, std::exception_ptr error);

// "COM4 (/dev/ttyUSB0)", or the name alone when it is the path or there is none.
AnsiString PortLabel(const AnsiString &commName, const AnsiString &path);
