// TIdIPWatch: the machine's local IPv4 address.  Inactive, it runs no watch
// thread, fires no events and keeps no history file; it only answers LocalIP.
#pragma once

#include <vector>

#include "compat/indy/host_lookup.h"
#include "compat/rtl/classes.h"

class TIdIPWatch : public TComponent {
public:
    explicit TIdIPWatch(TComponent *owner);

    bool Active() const { return false; }
    bool HistoryEnabled() const { return false; }
    AnsiString HistoryFilename() const { return "iphist.dat"; }

    // Every IPv4 address of the machine's own host name, in the resolver's
    // order.  Where the name does not resolve, or resolves to loopback
    // addresses only (Debian maps it to 127.0.1.1, a minimal container not at
    // all), the addresses of the interfaces that are up answer instead, the
    // default route's interface first; then the loopback address the name
    // gave, else 127.0.0.1.  Raises the lookup's error only when the
    // interfaces cannot be listed either.
    std::vector<IPv4Address> LocalAddresses() const;
    // The first of LocalAddresses as dotted text; EListError
    // "List index out of bounds (0)" when there is none.
    AnsiString LocalIP() const;

    // Where the answers come from; DefaultHostLookup() at construction.
    HostLookup Lookup;
};
