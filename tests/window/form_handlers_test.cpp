// The window's own handlers: the clear buttons chosen by Tag, and start-up
// writing the machine's address into the host field, failing lookups included;
// every lookup is injected, none asks this machine.
#include <arpa/inet.h>
#include <net/if.h>

#include <gtest/gtest.h>

#include "compat/indy/idipwatch.h"
#include "compat/vcl/stdctrls.h"
#include "memo/view/memo.h"
#include "tests/support/qt_test_support.h"
#include "window/form1.h"

namespace {

IPv4Address ip(const char *dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

class ClearButtons : public testing::Test {
protected:
    void SetUp() override
    {
        form = new TForm1(Application);
        fill();
    }
    void fill()
    {
        form->Memo1->SetText("serial in\r\n");
        form->Memo2->SetText("serial out\r\n");
        form->Memo3->SetText("net in\r\n");
        form->Memo4->SetText("net out\r\n");
    }
    void TearDown() override { delete form; }
    std::vector<AnsiString> texts() const
    {
        return {form->Memo1->Text(), form->Memo2->Text(), form->Memo3->Text(), form->Memo4->Text()};
    }
    TForm1 *form = nullptr;
};

TEST_F(ClearButtons, EachEmptiesOnlyItsOwnReceiveMemo)
{
    form->Button5->Click();
    EXPECT_EQ(texts(), (std::vector<AnsiString>{"", "serial out\r\n", "net in\r\n", "net out\r\n"}));
    form->Button6->Click();
    EXPECT_EQ(texts(), (std::vector<AnsiString>{"", "serial out\r\n", "", "net out\r\n"}));
    form->Button6->Click(); // an empty memo stays empty
    EXPECT_EQ(texts(), (std::vector<AnsiString>{"", "serial out\r\n", "", "net out\r\n"}));
}

TEST_F(ClearButtons, TheTagChoosesTheMemo)
{
    struct Row {
        int tag;
        std::vector<AnsiString> after;
    };
    const Row rows[] = {
        {1, {"", "serial out\r\n", "net in\r\n", "net out\r\n"}},
        {2, {"serial in\r\n", "serial out\r\n", "", "net out\r\n"}},
        {0, {"serial in\r\n", "serial out\r\n", "net in\r\n", "net out\r\n"}},
        {3, {"serial in\r\n", "serial out\r\n", "net in\r\n", "net out\r\n"}},
        {-1, {"serial in\r\n", "serial out\r\n", "net in\r\n", "net out\r\n"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.tag);
        fill();
        TButton probe(nullptr);
        probe.SetTag(r.tag);
        form->Button5Click(&probe);
        EXPECT_EQ(texts(), r.after);
    }
}

// Replaces the lookup that new windows take, for one test.
class FakeLookup {
public:
    explicit FakeLookup(HostLookup lookup) : saved_(DefaultHostLookup()) { DefaultHostLookup() = std::move(lookup); }
    ~FakeLookup() { DefaultHostLookup() = saved_; }

private:
    HostLookup saved_;
};

// Interfaces that are up, named eth0, eth1, ... in the given order.
std::vector<InterfaceAddress> upInterfaces(const std::vector<IPv4Address> &addresses)
{
    std::vector<InterfaceAddress> interfaces;
    for (IPv4Address a : addresses)
        interfaces.push_back({"eth" + std::to_string(interfaces.size()), IFF_UP, a});
    return interfaces;
}

const char *const kRoutesViaEth2 = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n"
                                   "eth2\t00000000\t0101000A\t0003\t0\t0\t0\t00000000\n";

HostLookup answering(std::vector<IPv4Address> resolved, std::vector<IPv4Address> interfaces = {},
                     AnsiString routes = "")
{
    return HostLookup{[] { return AnsiString("console-pc"); },
                      [resolved](const AnsiString &name) {
                          EXPECT_EQ(name, "console-pc");
                          return resolved;
                      },
                      [interfaces] { return upInterfaces(interfaces); }, [routes] { return routes; }};
}

// A machine whose own name does not resolve (a minimal container); Interfaces
// empty or failing as asked.
HostLookup unresolvable(std::vector<IPv4Address> interfaces, bool interfacesFail = false)
{
    return HostLookup{[] { return AnsiString("console-pc"); },
                      [](const AnsiString &) -> std::vector<IPv4Address> {
                          throw EIdSocketError(11001, "Name or service not known");
                      },
                      [interfaces, interfacesFail] {
                          if (interfacesFail)
                              throw EIdSocketError(24, "Too many open files");
                          return upInterfaces(interfaces);
                      },
                      [] { return AnsiString(kRoutesViaEth2); }};
}

// Builds the window as the program does, through CreateForm, so that
// start-up runs with its exception guard.
class StartUp : public testing::Test {
protected:
    void create() { Application->CreateForm(form); }
    void TearDown() override { delete form; }
    dctest::BoxRecorder boxes;
    TForm1 *form = nullptr;
};

TEST_F(StartUp, HostFieldGetsTheFirstAddress)
{
    struct Row {
        const char *what;
        HostLookup lookup;
        const char *expected;
    };
    const Row rows[] = {
        {"several addresses, resolver order", answering({ip("10.1.2.3"), ip("192.168.0.7")}), "10.1.2.3"},
        {"no leading zeros", answering({ip("10.0.20.1")}), "10.0.20.1"},
        {"loopback only: the interfaces answer",
         answering({ip("127.0.1.1")}, {ip("127.0.0.1"), ip("172.17.0.2"), ip("192.168.5.9")}), "172.17.0.2"},
        {"loopback only, no other interface", answering({ip("127.0.1.1")}, {ip("127.0.0.1")}), "127.0.1.1"},
        {"a loopback beside a real one stays as resolved", answering({ip("127.0.1.1"), ip("10.9.8.7")}, {}),
         "127.0.1.1"},
        {"the name does not resolve: the default route's interface",
         unresolvable({ip("127.0.0.1"), ip("192.168.5.9"), ip("10.0.0.9")}), "10.0.0.9"},
        {"the name does not resolve, no interface", unresolvable({}), "127.0.0.1"},
        {"empty answer: the interfaces answer", answering({}, {ip("10.0.0.1")}), "10.0.0.1"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        FakeLookup fake(r.lookup);
        create();
        EXPECT_EQ(form->Edit1->Text(), r.expected);
        EXPECT_TRUE(boxes.errors.empty());
        delete form;
        form = nullptr;
    }
}

TEST_F(StartUp, FailingLookupShowsTheErrorAndTheWindowWorks)
{
    struct Row {
        const char *what;
        HostLookup lookup;
        const char *message;
    };
    const Row rows[] = {
        {"host not found, interfaces not listed", unresolvable({ip("10.0.0.1")}, true),
         "Socket Error # 11001\r\nName or service not known"},
        {"empty answer, interfaces not listed",
         HostLookup{[] { return AnsiString("console-pc"); },
                    [](const AnsiString &) { return std::vector<IPv4Address>{}; },
                    []() -> std::vector<InterfaceAddress> { throw EIdSocketError(24, "Too many open files"); },
                    [] { return AnsiString(); }},
         "List index out of bounds (0)"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        boxes.errors.clear();
        FakeLookup fake(r.lookup);
        TForm1 *stored = new TForm1(nullptr);
        const AnsiString storedHost = stored->Edit1->Text();
        delete stored;

        create();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(boxes.errors, std::vector<AnsiString>{r.message});
        EXPECT_EQ(form->Edit1->Text(), storedHost);
        EXPECT_EQ(form->Edit1->Text(), "192.168.1.100");
        // The window opens and its handlers run.
        form->Show();
        form->Memo1->SetText("x");
        form->Button5->Click();
        EXPECT_EQ(form->Memo1->Text(), "");
        EXPECT_EQ(boxes.errors.size(), 1u);
        delete form;
        form = nullptr;
    }
}

TEST_F(StartUp, TheSystemResolverAnswersThroughTheWindow)
{
    // The system's getaddrinfo, asked for a numeric name so that neither the
    // machine's name service nor its interfaces take part.
    HostLookup lookup = SystemHostLookup();
    lookup.hostName = [] { return AnsiString("10.20.30.40"); };
    lookup.interfaces = [] { return std::vector<InterfaceAddress>{}; };
    FakeLookup fake(lookup);
    create();
    EXPECT_EQ(form->Edit1->Text(), "10.20.30.40");
    EXPECT_TRUE(boxes.errors.empty());
}

} // namespace
