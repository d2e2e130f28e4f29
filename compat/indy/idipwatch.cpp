#include "compat/indy/idipwatch.h"

#include <algorithm>
#include <exception>
#include <netinet/in.h>

#include "compat/indy/address_choice.h"

TIdIPWatch::TIdIPWatch(TComponent *owner) : TComponent(owner), Lookup(DefaultHostLookup()) {}

std::vector<IPv4Address> TIdIPWatch::LocalAddresses() const
{
    std::vector<IPv4Address> resolved;
    std::exception_ptr lookupError;
    try {
        resolved = Lookup.resolve(Lookup.hostName());
    } catch (const Exception &) {
        lookupError = std::current_exception();
    }
    if (!std::all_of(resolved.begin(), resolved.end(), IsLoopback))
        return resolved;

    std::vector<IPv4Address> external;
    try {
        external = ExternalInterfaceAddresses(Lookup.interfaces(), DefaultRouteInterface(Lookup.routeTable()));
    } catch (const Exception &) {
        // Nothing else to go by: the name's answer stands, or its error.
        if (lookupError)
            std::rethrow_exception(lookupError);
        return resolved;
    }
    if (!external.empty())
        return external;
    if (!resolved.empty())
        return resolved;
    return {htonl(INADDR_LOOPBACK)};
}

AnsiString TIdIPWatch::LocalIP() const
{
    const std::vector<IPv4Address> addresses = LocalAddresses();
    if (addresses.empty())
        throw EListError("List index out of bounds (0)");
    return FormatIPv4(addresses.front());
}
