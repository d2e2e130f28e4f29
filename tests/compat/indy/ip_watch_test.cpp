// TIdIPWatch's local address: the host name's answer where it names a real
// address, the interfaces' otherwise (default route first, down and loopback
// interfaces skipped), 127.0.0.1 when there is none, and the lookup's error
// only when nothing at all can be found.
#include <arpa/inet.h>
#include <net/if.h>

#include <gtest/gtest.h>

#include "compat/indy/address_choice.h"
#include "compat/indy/idipwatch.h"
#include "compat/rtl/classes.h"

namespace {

IPv4Address ip(const char *dotted)
{
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, dotted, &a), 1) << dotted;
    return a.s_addr;
}

std::vector<AnsiString> dotted(const std::vector<IPv4Address> &addresses)
{
    std::vector<AnsiString> texts;
    for (IPv4Address a : addresses)
        texts.push_back(FormatIPv4(a));
    return texts;
}

constexpr unsigned kUp = IFF_UP | IFF_RUNNING;
constexpr unsigned kLoopback = IFF_UP | IFF_RUNNING | IFF_LOOPBACK;

// /proc/net/route as the kernel writes it: eth1 holds the default route.
const char *const kRoutes = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                            "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                            "eth1\t00000000\t0101000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                            "eth1\t0001000A\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";

const std::vector<InterfaceAddress> kInterfaces = {
    {"lo", kLoopback, ip("127.0.0.1")},
    {"eth0", kUp, ip("192.168.0.5")},
    {"eth1", kUp, ip("10.0.1.7")},
};

// A machine made of answers: a name that resolves (or fails), interfaces (or
// none, or a failing listing) and a route table.  Counts what was asked.
struct FakeMachine {
    bool nameFails = false;
    std::vector<IPv4Address> resolved;
    bool interfacesFail = false;
    std::vector<InterfaceAddress> interfaces;
    AnsiString routes = kRoutes;
    int interfaceQueries = 0;

    HostLookup lookup()
    {
        return HostLookup{[] { return AnsiString("console-pc"); },
                          [this](const AnsiString &name) {
                              EXPECT_EQ(name, "console-pc");
                              if (nameFails)
                                  throw EIdSocketError(11001, "Name or service not known");
                              return resolved;
                          },
                          [this] {
                              ++interfaceQueries;
                              if (interfacesFail)
                                  throw EIdSocketError(24, "Too many open files");
                              return interfaces;
                          },
                          [this] { return routes; }};
    }
};

std::vector<AnsiString> localAddresses(FakeMachine &machine)
{
    TIdIPWatch watch(nullptr);
    watch.Lookup = machine.lookup();
    return dotted(watch.LocalAddresses());
}

TEST(IPWatch, ChoosesTheAddressOfTheMachine)
{
    struct Row {
        const char *what;
        FakeMachine machine;
        std::vector<AnsiString> expected;
    };
    Row rows[] = {
        {"the name resolves to real addresses: resolver order",
         {false, {ip("10.1.2.3"), ip("192.168.0.7")}, false, kInterfaces},
         {"10.1.2.3", "192.168.0.7"}},
        {"a loopback beside a real address stays as resolved",
         {false, {ip("127.0.1.1"), ip("10.9.8.7")}, false, kInterfaces},
         {"127.0.1.1", "10.9.8.7"}},
        {"the name resolves to loopback only: interfaces, default route first",
         {false, {ip("127.0.1.1")}, false, kInterfaces},
         {"10.0.1.7", "192.168.0.5"}},
        {"the lookup fails: interfaces, default route first",
         {true, {}, false, kInterfaces},
         {"10.0.1.7", "192.168.0.5"}},
        {"the name resolves to nothing: interfaces", {false, {}, false, kInterfaces}, {"10.0.1.7", "192.168.0.5"}},
        {"no default route: interfaces in the system's order",
         {true, {}, false, kInterfaces, "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n"},
         {"192.168.0.5", "10.0.1.7"}},
        {"the lookup fails, no interface at all: 127.0.0.1", {true, {}, false, {}}, {"127.0.0.1"}},
        {"down and loopback interfaces are skipped",
         {true,
          {},
          false,
          {{"lo", kLoopback, ip("127.0.0.1")},
           {"eth1", IFF_BROADCAST, ip("10.0.1.7")},
           {"dummy0", kUp | IFF_LOOPBACK, ip("10.20.0.1")},
           {"tap0", kUp, ip("127.0.0.2")},
           {"wlan0", kUp, ip("172.16.4.4")}}},
         {"172.16.4.4"}},
        {"only down and loopback interfaces: 127.0.0.1",
         {true, {}, false, {{"lo", kLoopback, ip("127.0.0.1")}, {"eth1", IFF_BROADCAST, ip("10.0.1.7")}}},
         {"127.0.0.1"}},
        {"loopback name, no other interface: the name's loopback address",
         {false, {ip("127.0.1.1")}, false, {{"lo", kLoopback, ip("127.0.0.1")}}},
         {"127.0.1.1"}},
        {"loopback name, interfaces not listed: the name's answer",
         {false, {ip("127.0.1.1")}, true, {}},
         {"127.0.1.1"}},
    };
    for (Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(localAddresses(r.machine), r.expected);
    }
}

TEST(IPWatch, AResolvingNameNeedsNoInterfaceListing)
{
    FakeMachine machine{false, {ip("10.1.2.3")}, false, kInterfaces};
    EXPECT_EQ(localAddresses(machine), std::vector<AnsiString>{"10.1.2.3"});
    EXPECT_EQ(machine.interfaceQueries, 0);
}

TEST(IPWatch, RaisesOnlyWhenNoAddressAtAllCanBeFound)
{
    TIdIPWatch watch(nullptr);
    FakeMachine failing{true, {}, true, {}};
    watch.Lookup = failing.lookup();
    try {
        watch.LocalIP();
        ADD_FAILURE() << "no error";
    } catch (const EIdSocketError &e) {
        EXPECT_EQ(e.Message(), "Socket Error # 11001\r\nName or service not known");
        EXPECT_EQ(e.LastError(), 11001);
    }

    FakeMachine empty{false, {}, true, {}};
    watch.Lookup = empty.lookup();
    try {
        watch.LocalIP();
        ADD_FAILURE() << "no error";
    } catch (const EListError &e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (0)");
    }

    FakeMachine container{true, {}, false, {{"lo", kLoopback, ip("127.0.0.1")}, {"eth0", kUp, ip("172.17.0.2")}}};
    watch.Lookup = container.lookup();
    EXPECT_EQ(watch.LocalIP(), "172.17.0.2");
}

TEST(RouteTable, FindsTheDefaultRoutesInterface)
{
    const AnsiString head = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Row {
        const char *what;
        AnsiString table;
        AnsiString expected;
    };
    const Row rows[] = {
        {"the default route among others", kRoutes, "eth1"},
        {"the first of two default routes",
         head + "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n" +
             "eth0\t00000000\t0101000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         "wlan0"},
        {"a default route that is not up", head + "eth0\t00000000\t0101000A\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", ""},
        {"destination 0 with a mask is no default route",
         head + "eth0\t00000000\t0101000A\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n", ""},
        {"no routes", head, ""},
        {"an unreadable table", "", ""},
        {"a short line is skipped", head + "eth0\t00000000\n" + "eth2\t00000000\t00000000\t0001\t0\t0\t0\t00000000\n",
         "eth2"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(DefaultRouteInterface(r.table), r.expected);
    }
}

TEST(SystemLookup, ResolvesADottedNameWithoutTheNameService)
{
    // A numeric name is converted by getaddrinfo itself: no name service, no
    // interface of this machine is involved.
    EXPECT_EQ(dotted(SystemHostLookup().resolve("10.20.30.40")), std::vector<AnsiString>{"10.20.30.40"});
}

} // namespace
