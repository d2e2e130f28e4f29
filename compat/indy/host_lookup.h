// The machine's own name, its interfaces and its routes as the operating
// system reports them, behind replaceable functions so that a test can make
// any answer, a failing lookup included.
#pragma once

#include <functional>
#include <vector>

#include "compat/indy/ipv4_address.h"
#include "compat/indy/socket_error.h"

struct HostLookup {
    // The machine's own host name (gethostname).
    std::function<AnsiString()> hostName;
    // The IPv4 addresses of a name in the resolver's order (getaddrinfo);
    // raises EIdSocketError when the lookup fails.
    std::function<std::vector<IPv4Address>(const AnsiString &name)> resolve;
    // Every IPv4 address of every interface, up or down, in the system's
    // order (getifaddrs); raises EIdSocketError when they cannot be listed.
    std::function<std::vector<InterfaceAddress>()> interfaces;
    // The text of the kernel's IPv4 route table (/proc/net/route); empty when
    // it cannot be read.
    std::function<AnsiString()> routeTable;
};

// The lookup of the running system.
HostLookup SystemHostLookup();

// The lookup that new TIdIPWatch objects take; a test may replace it.
HostLookup &DefaultHostLookup();
