#include "compat/comm/comm_diagnosis.h"

#include <cerrno>

#include "compat/comm/comm.h"
#include "compat/rtl/program_name.h"

namespace {

// "<program>: ", as every line on standard error begins.
AnsiString Prefix() { return ProgramName() + ": "; }

// What the operator can do about cause, after "; ".
AnsiString Advice(const ErrorCause &cause, const ECommsError &error)
{
    switch (cause.code) {
    case EACCES:
    case EPERM:
        return "add your user to the dialout group";
    case EBUSY:
        if (error.HolderPid())
            return "held by process " + std::to_string(error.HolderPid()) + " (" + error.HolderName() + ")";
        return "held by another program";
    case ENOENT:
        // No path at all: the name itself led nowhere (a COMn with no device).
        return cause.path.empty() ? "no device is behind this name (see docs/serial-ports.md)" : AnsiString();
    case ENOTTY:
        return "not a serial port";
    default:
        return AnsiString();
    }
}

} // namespace

AnsiString PortLabel(const AnsiString &commName, const AnsiString &path)
{
    if (path.empty() || path == commName)
        return commName;
    return commName + " (" + path + ")";
}

AnsiString DescribeOpenFailure(const AnsiString &commName, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ECommsError &e) {
        const ErrorCause *cause = e.Cause();
        if (!cause)
            return Prefix() + commName + ": " + e.Message();
        AnsiString line = Prefix() + PortLabel(commName, cause->path) + ": " + cause->text;
        const AnsiString advice = Advice(*cause, e);
        if (!advice.empty())
            line += "; " + advice;
        return line;
    } catch (const Exception &e) {
        return Prefix() + commName + ": " + e.Message();
    } catch (const std::exception &e) {
        return Prefix() + commName + ": " + e.what();
    } catch (...) {
        return Prefix() + commName + ": unknown error";
    }
}
