// The machine's own name, its interfaces and its routes as the operating
// system reports them, behind replaceable functions so that a test can make
// any answer, a failing lookup included.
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

// One IPv4 address of a network interface, as getifaddrs lists it.
struct TInterfaceAddress {
    AnsiString Name;    // "eth0"
    unsigned Flags = 0; // IFF_UP, IFF_LOOPBACK, ...
    IPv4Address Address = 0;
};

struct THostLookup {
    // The machine's own host name (gethostname).
    std::function<AnsiString()> HostName;
    // The IPv4 addresses of a name in the resolver's order (getaddrinfo);
    // raises EIdSocketError when the lookup fails.
    std::function<std::vector<IPv4Address>(const AnsiString &name)> Resolve;
    // Every IPv4 address of every interface, up or down, in the system's
    // order (getifaddrs); raises EIdSocketError when they cannot be listed.
    std::function<std::vector<TInterfaceAddress>()> Interfaces;
    // The text of the kernel's IPv4 route table (/proc/net/route); empty when
    // it cannot be read.
    std::function<AnsiString()> RouteTable;
};

// The lookup of the running system.
THostLookup SystemHostLookup();

// The lookup that new TIdIPWatch objects take; a test may replace it.
THostLookup &DefaultHostLookup();

bool IsLoopback(IPv4Address address);
// Four decimal numbers without leading zeros, joined by ".".
AnsiString FormatIPv4(IPv4Address address);

// The interface of the first default route (destination and mask 0, up) in
// a /proc/net/route text; empty when there is none.
AnsiString DefaultRouteInterface(const AnsiString &routeTable);

// The addresses of the interfaces that are up and not loopback, those of the
// default route's interface first, the others in the system's order.
std::vector<IPv4Address> ExternalInterfaceAddresses(const std::vector<TInterfaceAddress> &interfaces,
                                                    const AnsiString &defaultRouteInterface);
