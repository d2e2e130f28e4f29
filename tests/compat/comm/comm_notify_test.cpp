// NotifyWndProc: each notification posted to the component's window fires
// its event on the thread that pumps the window; data buffers are freed
// whatever the handler does; other numbers go to DefWindowProcA.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "compat/comm/comm.h"
#include "compat/comm/comm_notify.h"
#include "tests/compat/comm/fake_win32.h"

namespace {

using Call = FakeWin32::Call;

class TestComm : public TComm {
public:
    TestComm() : TComm(nullptr) {}
    HWND Window() const { return FNotifyWindow; }
    using TComm::NotifyWndProc;
};

// What the events saw, in firing order.
struct Fired {
    std::string event;
    TObject *sender;
    uint32_t value = 0;
    std::string data;
    bool zeroAfter = false;
};

class NotifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        comm.OnReceiveData = [this](TObject *s, void *buffer, uint16_t length) {
            const char *bytes = static_cast<const char *>(buffer);
            fired.push_back({"ReceiveData", s, length, std::string(bytes, length), bytes[length] == 0});
        };
        comm.OnReceiveError = [this](TObject *s, uint32_t mask) {
            fired.push_back({"ReceiveError", s, mask, {}, false});
        };
        comm.OnModemStateChange = [this](TObject *s, uint32_t bits) {
            fired.push_back({"ModemStateChange", s, bits, {}, false});
        };
        comm.OnRequestHangup = [this](TObject *s) { fired.push_back({"RequestHangup", s, 0, {}, false}); };
        comm.OnSendDataEmpty = [this](TObject *s) { fired.push_back({"SendDataEmpty", s, 0, {}, false}); };
    }
    // Dispatches everything queued for this thread.
    void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    LPARAM Buffer(const std::string &bytes)
    {
        return reinterpret_cast<LPARAM>(NewPortBuffer(bytes.data(), bytes.size()));
    }

    FakeWin32 fake;
    TestComm comm;
    std::vector<Fired> fired;
};

TEST_F(NotifyTest, EachNotificationFiresItsOwnEventOnce)
{
    struct Case {
        UINT msg;
        WPARAM wParam;
        std::string data; // WM_PORT_DATA's bytes
        LPARAM lParam;
        const char *event;
        uint32_t value;
    };
    const std::vector<Case> cases = {
        {WM_PORT_DATA, 5, std::string("h\0llo", 5), 0, "ReceiveData", 5},
        {WM_PORT_ERROR, 0, "", CE_FRAME | CE_OVERRUN, "ReceiveError", CE_FRAME | CE_OVERRUN},
        {WM_PORT_HANGUP, 0, "", 0, "RequestHangup", 0},
        {WM_PORT_MODEM, 0, "", MODEM_RLSD | MODEM_RING, "ModemStateChange", 12},
        {WM_PORT_SENDIDLE, 0, "", 0, "SendDataEmpty", 0},
    };
    for (const Case &c : cases) {
        fired.clear();
        const LPARAM lParam = c.msg == WM_PORT_DATA ? Buffer(c.data) : c.lParam;
        ASSERT_TRUE(PostMessageA(comm.Window(), c.msg, c.wParam, lParam));
        Pump();
        ASSERT_EQ(fired.size(), 1u) << c.event;
        EXPECT_EQ(fired[0].event, c.event);
        EXPECT_EQ(fired[0].sender, &comm);
        EXPECT_EQ(fired[0].value, c.value) << c.event;
        if (c.msg == WM_PORT_DATA) {
            EXPECT_EQ(fired[0].data, c.data);
            EXPECT_TRUE(fired[0].zeroAfter);
        }
    }
    EXPECT_EQ(fake.Count(Call::DefWindowProcA), 0u);
    EXPECT_EQ(fake.LiveAllocations(), 0u);
}

TEST_F(NotifyTest, NotificationsArriveInPostingOrder)
{
    ASSERT_TRUE(PostMessageA(comm.Window(), WM_PORT_DATA, 1, Buffer("a")));
    ASSERT_TRUE(PostMessageA(comm.Window(), WM_PORT_ERROR, 0, CE_BREAK));
    ASSERT_TRUE(PostMessageA(comm.Window(), WM_PORT_DATA, 1, Buffer("b")));
    ASSERT_TRUE(PostMessageA(comm.Window(), WM_PORT_HANGUP, 0, 0));
    Pump();
    std::vector<std::string> order;
    for (const Fired &f : fired)
        order.push_back(f.event + ":" + f.data);
    EXPECT_EQ(order, (std::vector<std::string>{"ReceiveData:a", "ReceiveError:", "ReceiveData:b", "RequestHangup:"}));
}

TEST_F(NotifyTest, DataBufferIsFreedWithoutAHandler)
{
    comm.OnReceiveData = nullptr;
    ASSERT_TRUE(PostMessageA(comm.Window(), WM_PORT_DATA, 3, Buffer("xyz")));
    Pump();
    EXPECT_EQ(fake.LiveAllocations(), 0u);
    EXPECT_EQ(fake.Count(Call::LocalFree), 1u);
}

TEST_F(NotifyTest, DataBufferIsFreedWhenTheHandlerRaises)
{
    comm.OnReceiveData = [](TObject *, void *, uint16_t) { throw Exception("handler failed"); };
    TMessage m{WM_PORT_DATA, 2, Buffer("ab"), 0};
    EXPECT_THROW(comm.NotifyWndProc(m), Exception);
    EXPECT_EQ(fake.LiveAllocations(), 0u);
}

TEST_F(NotifyTest, LengthIsTheLowSixteenBitsOfWParam)
{
    TMessage m{WM_PORT_DATA, 0x10003, Buffer("abc"), 0};
    comm.NotifyWndProc(m);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].value, 3u);
    EXPECT_EQ(m.Result, 0);
}

TEST_F(NotifyTest, OtherNumbersGoToDefWindowProc)
{
    fake.Fail(Call::DefWindowProcA, FakeWin32::Fault(77, ERROR_SUCCESS).Times(0));
    for (UINT number : {WM_USER, WM_USER + 6, WM_NULL}) {
        TMessage m{number, 11, 22, 0};
        comm.NotifyWndProc(m);
        EXPECT_EQ(m.Result, 77) << number;
    }
    EXPECT_EQ(fake.Count(Call::DefWindowProcA), 3u);
    EXPECT_TRUE(fired.empty());
}

TEST(PortBuffer, HoldsTheBytesAndOneZeroMore)
{
    FakeWin32 fake;
    const char bytes[] = {'\x01', '\0', '\xFF', 'z'};
    char *buffer = static_cast<char *>(NewPortBuffer(bytes, sizeof bytes));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::memcmp(buffer, bytes, sizeof bytes), 0);
    EXPECT_EQ(buffer[sizeof bytes], '\0');
    LocalFree(buffer);

    fake.Fail(FakeWin32::Call::LocalAlloc, FakeWin32::Fault(0, ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(NewPortBuffer(bytes, sizeof bytes), nullptr);
}

TEST(CommWindow, LivesFromConstructionToDestruction)
{
    FakeWin32 fake;
    HWND window;
    {
        TestComm comm;
        window = comm.Window();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(fake.Count(FakeWin32::Call::AllocateHWnd), 1u);
    }
    EXPECT_EQ(fake.Count(FakeWin32::Call::DeallocateHWnd), 1u);
    EXPECT_FALSE(PostMessageA(window, WM_PORT_HANGUP, 0, 0));
}

} // namespace
