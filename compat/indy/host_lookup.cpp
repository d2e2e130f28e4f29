#include "compat/indy/host_lookup.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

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
    case EAI_SYSTEM:
        return errno;
    default:
        return gaiError;
    }
}

AnsiString SystemHostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        throw EIdSocketError(errno, std::strerror(errno));
    return name;
}

std::vector<IPv4Address> ResolveName(const AnsiString &name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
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

std::vector<InterfaceAddress> SystemInterfaces()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        const int code = errno;
        throw EIdSocketError(code, std::strerror(code));
    }
    std::vector<InterfaceAddress> interfaces;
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

HostLookup SystemHostLookup() { return HostLookup{SystemHostName, ResolveName, SystemInterfaces, SystemRouteTable}; }

HostLookup &DefaultHostLookup()
{
    static HostLookup lookup = SystemHostLookup();
    return lookup;
}
