#include "compat/indy/ipv4_address.h"

#include <arpa/inet.h>

#include <string>

bool IsLoopback(IPv4Address address) { return (ntohl(address) >> 24) == 127; }

AnsiString FormatIPv4(IPv4Address address)
{
    const uint32_t a = ntohl(address);
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
           "." + std::to_string(a & 0xFF);
}
