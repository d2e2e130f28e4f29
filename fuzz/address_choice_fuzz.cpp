// How the local address is chosen from the system's answers
// (address_choice.h, ipv4_address.h), on any input:
//  - DefaultRouteInterface on any /proc/net/route text, against a plain
//    model: lines split at '\n', fields at blanks, the heading line skipped,
//    the first line of eight or more fields whose destination and mask read
//    as 0 and whose flags have RTF_UP;
//  - FormatIPv4 against inet_ntop, and IsLoopback against the first octet;
//  - ExternalInterfaceAddresses against a filter over the same list, the
//    default route's interface first.
#include <arpa/inet.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <net/if.h>
#include <net/route.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "compat/indy/address_choice.h"
#include "compat/indy/ipv4_address.h"
#include "fuzz/fuzz_check.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::vector<std::string> SplitFields(const std::string &line)
{
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < line.size();) {
        if (IsBlank(line[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && !IsBlank(line[end]))
            ++end;
        fields.push_back(line.substr(i, end - i));
        i = end;
    }
    return fields;
}

unsigned long Hex(const std::string &field) { return std::strtoul(field.c_str(), nullptr, 16); }

std::string ModelDefaultRouteInterface(const std::string &table)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < table.size();) {
        const std::size_t end = std::min(table.find('\n', start), table.size());
        lines.push_back(table.substr(start, end - start));
        start = end + 1;
    }
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::vector<std::string> f = SplitFields(lines[k]);
        if (f.size() >= 8 && Hex(f[1]) == 0 && Hex(f[7]) == 0 && (Hex(f[3]) & RTF_UP))
            return f[0];
    }
    return std::string();
}

std::vector<IPv4Address> ModelExternal(const std::vector<InterfaceAddress> &interfaces, const std::string &route)
{
    std::vector<IPv4Address> out;
    for (const bool defaultRoute : {true, false})
        for (const InterfaceAddress &i : interfaces) {
            const bool up = i.flags & IFF_UP, loopback = (i.flags & IFF_LOOPBACK) || (ntohl(i.address) >> 24) == 127;
            if (up && !loopback && i.address != 0 && (!route.empty() && i.name == route) == defaultRoute)
                out.push_back(i.address);
        }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);

    const IPv4Address address = input.ConsumeIntegral<uint32_t>();
    char dotted[INET_ADDRSTRLEN];
    in_addr a;
    a.s_addr = address;
    FUZZ_CHECK(inet_ntop(AF_INET, &a, dotted, sizeof dotted) != nullptr);
    FUZZ_CHECK(FormatIPv4(address) == dotted);
    FUZZ_CHECK(IsLoopback(address) == ((ntohl(address) >> 24) == 127));

    std::vector<InterfaceAddress> interfaces(input.ConsumeIntegralInRange<std::size_t>(0, 6));
    for (InterfaceAddress &i : interfaces) {
        i.name = input.ConsumeBool() ? "eth0" : input.ConsumeRandomLengthString(8);
        i.flags = input.ConsumeIntegral<uint8_t>() & (IFF_UP | IFF_LOOPBACK | IFF_RUNNING);
        i.address = input.ConsumeBool() ? htonl(0x7F000000u | input.ConsumeIntegral<uint8_t>())
                                        : input.ConsumeIntegral<uint32_t>();
    }

    const std::string table = input.ConsumeRemainingBytesAsString();
    const std::string route = DefaultRouteInterface(table);
    FUZZ_CHECK(route == ModelDefaultRouteInterface(table));
    for (const std::string &name : {route, std::string("eth0")})
        FUZZ_CHECK(ExternalInterfaceAddresses(interfaces, name) == ModelExternal(interfaces, name));
    return 0;
}
