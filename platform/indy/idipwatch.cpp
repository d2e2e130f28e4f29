/*
 * Finds the machine's own addresses through a lookup copied at construction, and gives the first
 * as text.
 */
#include "platform/indy/idipwatch.h"

#include <algorithm>

TIdIPWatch::TIdIPWatch(TComponent *owner) : TComponent(owner), Lookup(DefaultHostLookup()) {}

std::vector<IPv4Address> TIdIPWatch::LocalAddresses() const
{
    std::vector<IPv4Address> addresses = Lookup.Resolve(Lookup.HostName());
    // The empty test is needed because all_of is true for an empty list; an empty answer is
    // returned as it is.
    if (addresses.empty() || !std::all_of(addresses.begin(), addresses.end(), IsLoopback))
        return addresses;
    std::vector<IPv4Address> external;
    for (IPv4Address a : Lookup.InterfaceAddresses())
        if (!IsLoopback(a))
            external.push_back(a);
    return external.empty() ? addresses : external;
}

AnsiString TIdIPWatch::LocalIP() const
{
    const std::vector<IPv4Address> addresses = LocalAddresses();
    if (addresses.empty())
        throw EListError("List index out of bounds (0)");
    return FormatIPv4(addresses.front());
}
