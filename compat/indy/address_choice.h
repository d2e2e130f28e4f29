// Which of the system's answers name the machine's own address: pure
// functions over the route table's text and the interfaces' list, so that
// tests give them any answer.
#pragma once

#include <vector>

#include "compat/indy/ipv4_address.h"

// The interface of the first default route (destination and mask 0, up) in
// a /proc/net/route text; empty when there is none.
AnsiString DefaultRouteInterface(const AnsiString &routeTable);

// The addresses of the interfaces that are up and not loopback, those of the
// default route's interface first, the others in the system's order.
std::vector<IPv4Address> ExternalInterfaceAddresses(const std::vector<InterfaceAddress> &interfaces,
                                                    const AnsiString &defaultRouteInterface);
