// Opening ports: names as given, COMn through the device map, exclusive
// opens within and across processes, file types.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "compat/rtl/program_name.h"
#include "compat/serialport/com_name.h"
#include "compat/serialport/port_holder.h"
#include "compat/win32/win32.h"
#include "tests/compat/comm/pty_pair.h"

namespace {

// The name its lines on standard error begin with and its configuration
// folder is called: any program's, not the product's.
const bool kProgramNamed = (SetProgramName("portprobe"), true);

HANDLE Open(const std::string &name)
{
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A scratch directory removed with everything in it.
struct TempDir {
    TempDir()
    {
        char t[] = "/tmp/dc-open.XXXXXX";
        path = mkdtemp(t);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string Touch(const std::string &name) const
    {
        std::ofstream(path + "/" + name) << "x";
        return path + "/" + name;
    }
    std::string path;
};

TEST(OpenPort, PathIsOpenedAsGivenAndComNamesFollowTheirLink)
{
    PtyPair pty;
    HANDLE byPath = Open(pty.slavePath());
    ASSERT_NE(byPath, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(byPath), FILE_TYPE_CHAR);
    EXPECT_TRUE(CloseHandle(byPath));

    ComNameLink link("COM7", pty.slavePath());
    HANDLE byName = Open("COM7");
    ASSERT_NE(byName, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    OVERLAPPED ov{};
    EXPECT_TRUE(WriteFile(byName, "via COM7", 8, &n, &ov));
    EXPECT_EQ(pty.Receive(8), "via COM7");
    EXPECT_TRUE(CloseHandle(byName));
}

TEST(OpenPort, TheHandleNamesTheDeviceBehindItsComName)
{
    PtyPair pty;
    ComNameLink link("COM7", pty.slavePath());
    HANDLE port = Open("COM7");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    const std::string device = DevicePath(pty.slavePath());

    char path[256];
    EXPECT_EQ(GetFinalPathNameByHandleA(port, path, sizeof path, 0), device.size());
    EXPECT_EQ(std::string(path), device);
    // Too small by the terminating zero: the size needed, nothing written.
    char small[64];
    std::fill(std::begin(small), std::end(small), 'x');
    EXPECT_EQ(GetFinalPathNameByHandleA(port, small, static_cast<DWORD>(device.size()), 0), device.size() + 1);
    EXPECT_EQ(small[0], 'x');

    EXPECT_TRUE(CloseHandle(port));
    SetLastError(0);
    EXPECT_EQ(GetFinalPathNameByHandleA(port, path, sizeof path, 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The name a port would be opened under, asked before opening it (the
// reopen tool notes it while the device is there).
TEST(OpenPort, QueryDosDeviceNamesWhatAPortNameOpens)
{
    PtyPair pty;
    ComNameLink link("COM7", pty.slavePath());
    const std::string linkPath = link.root() + "/portprobe/ports/COM7";
    char device[256];
    std::fill(std::begin(device), std::end(device), 'x');
    ASSERT_EQ(QueryDosDeviceA("COM7", device, sizeof device), linkPath.size() + 2);
    EXPECT_EQ(std::string(device), linkPath);
    EXPECT_EQ(device[linkPath.size() + 1], '\0'); // a list of one, ended by two zeros
    // A path is its own device; a COM name that leads nowhere and a buffer
    // too small say why.
    EXPECT_GT(QueryDosDeviceA(pty.slavePath().c_str(), device, sizeof device), 0u);
    EXPECT_EQ(std::string(device), pty.slavePath());
    SetLastError(0);
    EXPECT_EQ(QueryDosDeviceA("COM255", device, sizeof device), 0u); // no link, no 255th adapter
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(QueryDosDeviceA("COM7", device, static_cast<DWORD>(linkPath.size() + 1)), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(OpenPort, MissingDevicesFail)
{
    ComNameLink link("COM7", "/nonexistent/device");
    SetLastError(0);
    EXPECT_EQ(Open("COM7"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetLastSystemError().code, ENOENT);
    EXPECT_EQ(GetLastSystemError().path, link.root() + "/portprobe/ports/COM7");
    EXPECT_EQ(Open("/nonexistent/ttyX"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetLastSystemError().path, "/nonexistent/ttyX");
    // The next failure that knows nothing more forgets the account.
    EXPECT_FALSE(SetCommMask(nullptr, 0));
    EXPECT_EQ(GetLastSystemError().code, 0);
}

TEST(OpenPort, ExclusiveOpenRefusesASecondOpenUntilClosed)
{
    PtyPair pty;
    HANDLE first = Open(pty.slavePath());
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    SetLastError(0);
    EXPECT_EQ(Open(pty.slavePath()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(CloseHandle(first));
    HANDLE again = Open(pty.slavePath());
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(again));
}

// Runs body in a child process and returns its exit status.
int InChild(const std::function<int()> &body)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OpenPort, ExclusiveOpenHoldsAgainstOtherProcesses)
{
    PtyPair pty;
    const std::string path = pty.slavePath();
    HANDLE port = Open(path);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // Another serial program taking the device's lock does not get it.
    EXPECT_EQ(InChild([&] {
                  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                  return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 ? 0 : 1;
              }),
              0);
    ASSERT_TRUE(CloseHandle(port));

    // And a device another program holds locked cannot be opened here.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        char c;
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    EXPECT_EQ(Open(path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Busy, and held by the process with the lock, although this one has the
    // device open too.
    const SystemErrorInfo info = GetLastSystemError();
    EXPECT_EQ(info.code, EBUSY);
    EXPECT_EQ(info.holderPid, holder);
    EXPECT_FALSE(info.holderName.empty());
    (void)!write(release[1], "x", 1);
    waitpid(holder, nullptr, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
    HANDLE after = Open(path);
    ASSERT_NE(after, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(after));
}

TEST(PortHolders, AUucpLockFileNamesALiveProcessOtherThanThisOne)
{
    PtyPair pty;
    TempDir locks;
    const std::string base = pty.slavePath().substr(pty.slavePath().rfind('/') + 1);
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    if (child == 0) {
        char c;
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    struct Case {
        const char *what;
        long pidInFile;
        long expected;
    } cases[] = {
        {"live process", child, child},
        {"this process", getpid(), 0},
        {"no such process", 0x3fffffff, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(locks.path + "/LCK.." + base) << "      " << c.pidInFile << "\n";
        const PortHolder holder = LockFileHolder(pty.slavePath(), {locks.path});
        EXPECT_EQ(holder.pid, c.expected);
        if (c.expected) {
            EXPECT_FALSE(holder.name.empty());
        }
        // Without any flock, the lock file is what names the holder; else a
        // process with the device open (this one, or the child that shares it).
        const long found = FindPortHolder(pty.slavePath(), {locks.path}).pid;
        if (c.expected)
            EXPECT_EQ(found, c.expected);
        else
            EXPECT_TRUE(found == getpid() || found == child) << found;
    }
    (void)!write(release[1], "x", 1);
    waitpid(child, nullptr, 0);
    close(release[0]);
    close(release[1]);
}

TEST(OpenPort, OrdinaryFileIsADiskFileThatTakesNoSerialCalls)
{
    TempDir dir;
    const std::string file = dir.Touch("plain.txt");
    HANDLE h = Open(file);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(h), FILE_TYPE_DISK);
    EXPECT_FALSE(SetupComm(h, 2048, 1024));
    DCB dcb{};
    EXPECT_FALSE(GetCommState(h, &dcb));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(GetFileType(h), FILE_TYPE_UNKNOWN);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(ComNames, NumbersOfComNames)
{
    const std::vector<std::pair<std::string, unsigned>> cases = {
        {"COM1", 1}, {"com3", 3}, {"COM9", 9},  {"COM12", 12}, {"\\\\.\\COM12", 12}, {"COM", 0},
        {"COM0", 0}, {"COMX", 0}, {"COM1a", 0}, {"XCOM1", 0},  {"/dev/ttyUSB0", 0},  {"", 0},
    };
    for (const auto &[name, number] : cases)
        EXPECT_EQ(ComPortNumber(name), number) << name;
}

TEST(ComNames, DefaultRuleCountsUsbAdaptersAndLinksComeFirst)
{
    TempDir dev, byId, ports;
    const std::string usb0 = dev.Touch("ttyUSB0"), usb1 = dev.Touch("ttyUSB1"), acm0 = dev.Touch("ttyACM0");
    dev.Touch("ttyS0");
    ComNameMap map{ports.path, byId.path, dev.path};

    // Without by-id links: ttyUSB in order, then ttyACM; never ttyS.
    EXPECT_EQ(ResolvePortName("COM1", map), usb0);
    EXPECT_EQ(ResolvePortName("COM2", map), usb1);
    EXPECT_EQ(ResolvePortName("COM3", map), acm0);
    EXPECT_EQ(ResolvePortName("COM4", map), "");

    // With by-id links: their order by name.
    ASSERT_EQ(symlink(usb1.c_str(), (byId.path + "/usb-B").c_str()), 0);
    ASSERT_EQ(symlink(usb0.c_str(), (byId.path + "/usb-A").c_str()), 0);
    EXPECT_EQ(ResolvePortName("COM1", map), byId.path + "/usb-A");
    EXPECT_EQ(ResolvePortName("COM2", map), byId.path + "/usb-B");
    EXPECT_EQ(ResolvePortName("COM3", map), "");

    // A link of the user's own wins.
    ASSERT_EQ(symlink(acm0.c_str(), (ports.path + "/COM1").c_str()), 0);
    EXPECT_EQ(ResolvePortName("COM1", map), ports.path + "/COM1");

    // Any other name is a path.
    EXPECT_EQ(ResolvePortName("/dev/pts/3", map), "/dev/pts/3");
    EXPECT_EQ(ResolvePortName("COMX", map), "COMX");
}

} // namespace
