/*
 * Asks the operating system for the host name, addresses, interfaces and routes, and picks usable
 * addresses from such answers. The system calls sit in functions that SystemHostLookup() bundles
 * into a replaceable set, while the parsing and filtering functions work only on the values passed
 * to them. Addresses are held in network byte order and converted just to test or print them.
 */
#include "platform/indy/host_lookup.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <iterator>
#include <net/if.h>
#include <net/route.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sstream>
#include <unistd.h>

namespace {

// The resolver's failures under the socket layer's numbers, so that the
// operator sees the codes the pack is known for.
int SocketErrorCode(int gaiError)
{
    switch (gaiError) {
    case EAI_NONAME:
        return 11001; // host not found
    case EAI_AGAIN:
        return 11002; // try again
    case EAI_FAIL:
        return 11003; // no recovery
#ifdef EAI_NODATA
    case EAI_NODATA:
        return 11004; // no data of the requested type
#endif
    // EAI_SYSTEM leaves the real cause in errno, so this must run before another call can change
    // it.
    case EAI_SYSTEM:
        return errno;
    default:
        return gaiError;
    }
}

AnsiString SystemHostName()
{
    // The array is zeroed and its last byte withheld, so the name ends in a null even when
    // gethostname cuts it.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        throw EIdSocketError(errno, std::strerror(errno));
    return name;
}

std::vector<IPv4Address> ResolveName(const AnsiString &name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing an address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *answer = nullptr;
    const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &answer);
    if (rc != 0) {
        const int code = SocketErrorCode(rc);
        throw EIdSocketError(code, rc == EAI_SYSTEM ? std::strerror(code) : gai_strerror(rc));
    }
    std::vector<IPv4Address> addresses;
    for (const addrinfo *a = answer; a; a = a->ai_next)
        if (a->ai_family == AF_INET)
            addresses.push_back(reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(answer);
    return addresses;
}

std::vector<TInterfaceAddress> SystemInterfaces()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        const int code = errno;
        throw EIdSocketError(code, std::strerror(code));
    }
    std::vector<TInterfaceAddress> interfaces;
    // ifa_addr may be null for an interface without an address, so it is tested before its family
    // is read.
    for (const ifaddrs *i = list; i; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
            interfaces.push_back(
                {i->ifa_name, i->ifa_flags, reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr});
    freeifaddrs(list);
    return interfaces;
}

AnsiString SystemRouteTable()
{
    std::ifstream file("/proc/net/route");
    return AnsiString(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

EIdSocketError::EIdSocketError(int code, const AnsiString &text)
    : Exception("Socket Error # " + std::to_string(code) + "\r\n" + text), code_(code)
{
}

THostLookup SystemHostLookup() { return THostLookup{SystemHostName, ResolveName, SystemInterfaces, SystemRouteTable}; }

THostLookup &DefaultHostLookup()
{
    // Built on the first call and shared afterwards: a replacement made through the reference
    // reaches later callers, while copies already taken keep their functions.
    static THostLookup lookup = SystemHostLookup();
    return lookup;
}

bool IsLoopback(IPv4Address address) { return (ntohl(address) >> 24) == 127; }

AnsiString FormatIPv4(IPv4Address address)
{
    const uint32_t a = ntohl(address);
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
           "." + std::to_string(a & 0xFF);
}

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
        // Zero reads the same in either byte order, so the hexadecimal fields need no swapping:
        // "00000000" as both destination and mask marks a default route, taken only if it is up.
        if (std::strtoul(destination.c_str(), nullptr, 16) == 0 && std::strtoul(mask.c_str(), nullptr, 16) == 0 &&
            (flagBits & RTF_UP))
            return name;
    }
    return AnsiString();
}

std::vector<IPv4Address> ExternalInterfaceAddresses(const std::vector<TInterfaceAddress> &interfaces,
                                                    const AnsiString &defaultRouteInterface)
{
    // Two lists keep the given order within each group: for eth0, wlan0, eth1 with the default
    // route on wlan0, the result is wlan0, eth0, eth1.
    std::vector<IPv4Address> first, others;
    for (const TInterfaceAddress &i : interfaces) {
        if (!(i.Flags & IFF_UP) || (i.Flags & IFF_LOOPBACK) || IsLoopback(i.Address) || i.Address == 0)
            continue;
        (!defaultRouteInterface.empty() && i.Name == defaultRouteInterface ? first : others).push_back(i.Address);
    }
    first.insert(first.end(), others.begin(), others.end());
    return first;
}
