#include "platform/indy/host_lookup.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

// The resolver's failures under the socket layer's numbers, so that the
// operator sees the codes the pack is known for.
int socketErrorCode(int gaiError)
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

AnsiString systemHostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        throw EIdSocketError(errno, std::strerror(errno));
    return name;
}

std::vector<IPv4Address> resolve(const AnsiString &name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *answer = nullptr;
    const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &answer);
    if (rc != 0) {
        const int code = socketErrorCode(rc);
        throw EIdSocketError(code, rc == EAI_SYSTEM ? std::strerror(code) : gai_strerror(rc));
    }
    std::vector<IPv4Address> addresses;
    for (const addrinfo *a = answer; a; a = a->ai_next)
        if (a->ai_family == AF_INET)
            addresses.push_back(reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(answer);
    return addresses;
}

std::vector<IPv4Address> interfaceAddresses()
{
    std::vector<IPv4Address> addresses;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs *i = list; i; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP))
            addresses.push_back(reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr);
    freeifaddrs(list);
    return addresses;
}

} // namespace

EIdSocketError::EIdSocketError(int code, const AnsiString &text)
    : Exception("Socket Error # " + std::to_string(code) + "\r\n" + text), code_(code)
{
}

THostLookup SystemHostLookup() { return THostLookup{systemHostName, resolve, interfaceAddresses}; }

THostLookup &DefaultHostLookup()
{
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
