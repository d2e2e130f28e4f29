// The machine's own name and IPv4 addresses as the operating system reports
// them, behind replaceable functions so that a test can make any answer,
// a failing lookup included.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/rtl/sysutils.h"

// The socket layer's error, in the pack's style: "Socket Error # <n>" and the
// system's text on a second line.
class EIdSocketError : public Exception {
public:
    EIdSocketError(int code, const AnsiString &text);
    int LastError() const { return code_; }

private:
    int code_;
};

// An IPv4 address in network byte order.
using IPv4Address = uint32_t;

struct THostLookup {
    // The machine's own host name (gethostname).
    std::function<AnsiString()> HostName;
    // The IPv4 addresses of a name in the resolver's order (getaddrinfo);
    // raises EIdSocketError when the lookup fails.
    std::function<std::vector<IPv4Address>(const AnsiString &name)> Resolve;
    // The IPv4 addresses of the interfaces that are up, in the system's order.
    std::function<std::vector<IPv4Address>()> InterfaceAddresses;
};

// The lookup of the running system.
THostLookup SystemHostLookup();

// The lookup that new TIdIPWatch objects take; a test may replace it.
THostLookup &DefaultHostLookup();

bool IsLoopback(IPv4Address address);
// Four decimal numbers without leading zeros, joined by ".".
AnsiString FormatIPv4(IPv4Address address);
