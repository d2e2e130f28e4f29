#include "compat/indy/address_choice.h"

#include <net/if.h>
#include <net/route.h>

#include <cstdlib>
#include <sstream>
#include <string>

AnsiString DefaultRouteInterface(const AnsiString &routeTable)
{
    // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask ...,
    // addresses in hexadecimal; the first line holds the headings.
    std::istringstream lines(routeTable);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCnt, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refCnt >> use >> metric >> mask))
            continue;
        const unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
        if (std::strtoul(destination.c_str(), nullptr, 16) == 0 && std::strtoul(mask.c_str(), nullptr, 16) == 0 &&
            (flagBits & RTF_UP))
            return name;
    }
    return AnsiString();
}

std::vector<IPv4Address> ExternalInterfaceAddresses(const std::vector<InterfaceAddress> &interfaces,
                                                    const AnsiString &defaultRouteInterface)
{
    std::vector<IPv4Address> first, others;
    for (const InterfaceAddress &i : interfaces) {
        if (!(i.flags & IFF_UP) || (i.flags & IFF_LOOPBACK) || IsLoopback(i.address) || i.address == 0)
            continue;
        (!defaultRouteInterface.empty() && i.name == defaultRouteInterface ? first : others).push_back(i.address);
    }
    first.insert(first.end(), others.begin(), others.end());
    return first;
}
