// The line that tells why a port would not open: the port's name, the device
// it resolved to, the system's words, and what to do about it.
#include <gtest/gtest.h>

#include <cerrno>

#include "compat/comm/comm.h"
#include "compat/comm/comm_diagnosis.h"
#include "compat/rtl/program_name.h"

namespace {

// The name its lines on standard error begin with and its configuration
// folder is called: any program's, not the product's.
const bool kProgramNamed = (SetProgramName("portprobe"), true);

SystemErrorInfo Info(int code, const char *path, long holderPid = 0, const char *holderName = "")
{
    SystemErrorInfo info;
    info.code = code;
    info.path = path;
    info.holderPid = holderPid;
    info.holderName = holderName;
    return info;
}

TEST(OpenFailureLine, NamesTheDeviceTheCauseAndWhatToDo)
{
    struct Case {
        const char *what;
        const char *name;
        std::exception_ptr error;
        const char *line;
    } cases[] = {
        {"permission", "COM4",
         std::make_exception_ptr(
             ECommsError("Error opening serial port", ERROR_ACCESS_DENIED, Info(EACCES, "/dev/ttyUSB0"))),
         "portprobe: COM4 (/dev/ttyUSB0): Permission denied; add your user to the dialout group"},
        {"held, holder known", "COM4",
         std::make_exception_ptr(ECommsError("Error opening serial port", ERROR_ACCESS_DENIED,
                                             Info(EBUSY, "/dev/ttyUSB0", 1234, "minicom"))),
         "portprobe: COM4 (/dev/ttyUSB0): Device or resource busy; held by process 1234 (minicom)"},
        {"held, holder unknown", "COM4",
         std::make_exception_ptr(
             ECommsError("Error opening serial port", ERROR_ACCESS_DENIED, Info(EBUSY, "/dev/ttyUSB0"))),
         "portprobe: COM4 (/dev/ttyUSB0): Device or resource busy; held by another program"},
        {"COM name with no device", "COM8",
         std::make_exception_ptr(ECommsError("Error opening serial port", ERROR_FILE_NOT_FOUND, Info(ENOENT, ""))),
         "portprobe: COM8: No such file or directory; no device is behind this name (see docs/serial-ports.md)"},
        {"path given as the name", "/dev/ttyACM0",
         std::make_exception_ptr(
             ECommsError("Error opening serial port", ERROR_FILE_NOT_FOUND, Info(ENOENT, "/dev/ttyACM0"))),
         "portprobe: /dev/ttyACM0: No such file or directory"},
        {"failure without a system code", "COM4",
         std::make_exception_ptr(ECommsError("Unable to create event", ERROR_NOT_ENOUGH_QUOTA, Info(0, "/dev/x"))),
         "portprobe: COM4 (/dev/x): Not enough quota is available to process this command."},
        {"no cause at all", "COM4", std::make_exception_ptr(ECommsError("This serial port already opened")),
         "portprobe: COM4: This serial port already opened"},
        {"not from the port", "COM4", std::make_exception_ptr(EConvertError("'' is not a valid integer value")),
         "portprobe: COM4: '' is not a valid integer value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DescribeOpenFailure(c.name, c.error), c.line);
    }
}

TEST(OpenFailureLine, TheCauseLeavesTheMessageAsItIs)
{
    const ECommsError e("Error opening serial port", ERROR_ACCESS_DENIED, Info(EACCES, "/dev/ttyUSB0"));
    EXPECT_EQ(e.Message(), "Error opening serial port");
    EXPECT_STREQ(e.what(), "Error opening serial port");
    ASSERT_NE(e.Cause(), nullptr);
    EXPECT_EQ(e.Cause()->code, EACCES);
    EXPECT_EQ(e.Cause()->text, "Permission denied");
    EXPECT_EQ(e.Cause()->path, "/dev/ttyUSB0");
    EXPECT_EQ(e.LastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(e.LastErrorText(), "Access is denied.");
    EXPECT_EQ(ECommsError("This serial port already opened").Cause(), nullptr);
}

} // namespace
