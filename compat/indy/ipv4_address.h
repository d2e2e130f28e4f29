// IPv4 addresses as the system gives them: an address, one address of a
// network interface, and the address as text.
#pragma once

#include <cstdint>

#include "compat/rtl/sysutils.h"

// An IPv4 address in network byte order.
using IPv4Address = uint32_t;

// One IPv4 address of a network interface, as getifaddrs lists it.
struct InterfaceAddress {
    AnsiString name;    // "eth0"
    unsigned flags = 0; // IFF_UP, IFF_LOOPBACK, ...
    IPv4Address address = 0;
};

// 127.0.0.0/8.
bool IsLoopback(IPv4Address address);
// Four decimal numbers without leading zeros, joined by ".".
AnsiString FormatIPv4(IPv4Address address);
