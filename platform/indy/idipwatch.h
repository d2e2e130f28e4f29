// TIdIPWatch: the machine's local IPv4 address.  Inactive, it runs no watch
// thread, fires no events and keeps no history file; it only answers LocalIP.
#pragma once

#include <vector>

#include "platform/indy/host_lookup.h"
#include "platform/rtl/classes.h"

class TIdIPWatch : public TComponent {
public:
    explicit TIdIPWatch(TComponent *owner);

    bool Active() const { return false; }
    bool HistoryEnabled() const { return false; }
    AnsiString HistoryFilename() const { return "iphist.dat"; }

    // Every IPv4 address of the machine's own host name, in the resolver's
    // order.  Where the name resolves to loopback addresses only (Debian maps
    // it to 127.0.1.1) the interfaces' addresses answer instead, as the host
    // name resolves on a desktop system; loopback stays only when there is no
    // other.  Raises EIdSocketError when the lookup fails.
    std::vector<IPv4Address> LocalAddresses() const;
    // The first of LocalAddresses as dotted text; EListError
    // "List index out of bounds (0)" when there is none.
    AnsiString LocalIP() const;

    // Where the answers come from; DefaultHostLookup() at construction.
    THostLookup Lookup;
};
