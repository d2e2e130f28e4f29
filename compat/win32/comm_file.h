// The kernel object behind a handle CreateFileA opened: it wraps the port
// driver's CommPort (platform/serialport), which knows nothing of handles, and
// turns the driver's start and completion of an operation into the reset and
// set of the event the caller's OVERLAPPED record names.
#pragma once

#include <memory>

#include "compat/serialport/comm_port.h"
#include "compat/win32/handle_table.h"

class CommFile final : public KernelObject, private OperationObserver {
public:
    // Opens path as CommPort::Open does; null on failure, with its cause.
    static std::shared_ptr<CommFile> Open(const std::string &path, DWORD access, bool exclusive, OpenFailure *failure);
    // Closes the port where CloseHandle has not, so that the port never
    // tells an observer that has gone.
    ~CommFile() override;

    CommPort &Port() const { return *port_; }

    // CloseHandle.
    void Close() override;

private:
    CommFile() = default;

    // The driver's lock is held: only the kernel lock is taken below it.
    void Started(OVERLAPPED &record) override;
    void Completed(OVERLAPPED &record) override;

    std::shared_ptr<CommPort> port_;
};
