// The dialog's line settings as TComm's properties: each flow control choice
// sets the component's flow and line properties as a table says and reads
// back as itself; a change reaches an open port in one application; the
// settings file's words round-trip and a word not understood keeps the field.
#include "line/core/line_settings.h"

#include <gtest/gtest.h>

#include "tests/compat/comm/fake_win32.h"
#include "tests/compat/comm/pty_pair.h"

namespace {

using Call = FakeWin32::Call;

// What the component's properties must hold for one choice in the dialog.
struct FlowCase {
    const char *name;
    FlowControl flow;
    bool dtr, rts;
    bool ctsFlow, dsrFlow, xonOut, xonIn;
    TDtrControl dtrControl;
    TRtsControl rtsControl;
};

void PrintTo(const FlowCase &c, std::ostream *os) { *os << c.name; }

class LineSettingsFlowTest : public testing::TestWithParam<FlowCase> {};

TEST_P(LineSettingsFlowTest, SetsTheComponentsPropertiesAndReadsBackAsItself)
{
    const FlowCase &c = GetParam();
    TComm comm(nullptr);
    LineSettings wanted;
    wanted.byteSize = TByteSize::_7;
    wanted.parity = TParity::Mark;
    wanted.stopBits = TStopBits::_2;
    wanted.flow = c.flow;
    wanted.dtr = c.dtr;
    wanted.rts = c.rts;

    EXPECT_EQ(WriteLineSettings(comm, wanted), ERROR_SUCCESS); // closed: only stored
    EXPECT_EQ(comm.ByteSize(), TByteSize::_7);
    EXPECT_EQ(comm.Parity(), TParity::Mark);
    EXPECT_EQ(comm.StopBits(), TStopBits::_2);
    EXPECT_EQ(comm.Outx_CtsFlow(), c.ctsFlow);
    EXPECT_EQ(comm.Outx_DsrFlow(), c.dsrFlow);
    EXPECT_EQ(comm.Outx_XonXoffFlow(), c.xonOut);
    EXPECT_EQ(comm.Inx_XonXoffFlow(), c.xonIn);
    EXPECT_EQ(comm.DtrControl(), c.dtrControl);
    EXPECT_EQ(comm.RtsControl(), c.rtsControl);

    // A line the flow control drives reads as raised.
    LineSettings expected = wanted;
    expected.dtr = c.flow == FlowControl::DsrDtr ? true : c.dtr;
    expected.rts = c.flow == FlowControl::RtsCts ? true : c.rts;
    EXPECT_EQ(ReadLineSettings(comm), expected);
}

INSTANTIATE_TEST_SUITE_P(Choices, LineSettingsFlowTest,
                         testing::Values(FlowCase{"NoneBothLinesSet", FlowControl::None, true, true, false, false,
                                                  false, false, DtrEnable, RtsEnable},
                                         FlowCase{"NoneBothLinesClear", FlowControl::None, false, false, false, false,
                                                  false, false, DtrDisable, RtsDisable},
                                         FlowCase{"RtsCtsDtrClear", FlowControl::RtsCts, false, false, true, false,
                                                  false, false, DtrDisable, RtsHandshake},
                                         FlowCase{"XonXoffRtsClear", FlowControl::XonXoff, true, false, false, false,
                                                  true, true, DtrEnable, RtsDisable},
                                         FlowCase{"DsrDtrRtsSet", FlowControl::DsrDtr, false, true, false, true, false,
                                                  false, DtrHandshake, RtsEnable}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LineSettingsTest, TheWindowsStoredSettingsReadAsEightNoneOneWithoutFlowControl)
{
    // As the window sets Comm1 up; the component's own defaults have CTS and DSR flow on.
    TComm comm(nullptr);
    comm.SetOutx_CtsFlow(false);
    comm.SetOutx_DsrFlow(false);
    EXPECT_EQ(ReadLineSettings(comm), LineSettings{});

    TComm componentDefaults(nullptr);
    EXPECT_EQ(ReadLineSettings(componentDefaults).flow, FlowControl::RtsCts);
}

// On an open pseudo-terminal a change of several fields is one application,
// so a combination the port takes is never refused on the way there.
TEST(LineSettingsTest, AChangeOfSeveralFieldsReachesAnOpenPortInOneApplication)
{
    FakeWin32 fake;
    PtyPair pty;
    TComm comm(nullptr);
    comm.SetCommName(pty.slavePath().c_str());
    comm.SetOutx_CtsFlow(false);
    comm.SetOutx_DsrFlow(false);
    LineSettings fiveBits;
    fiveBits.byteSize = TByteSize::_5;
    fiveBits.stopBits = TStopBits::_1_5;
    WriteLineSettings(comm, fiveBits);
    comm.OpenPort();
    ASSERT_EQ(comm.LineSettingsError(), ERROR_SUCCESS);

    LineSettings eightBits;
    eightBits.stopBits = TStopBits::_2;
    eightBits.flow = FlowControl::XonXoff;
    const unsigned before = fake.Count(Call::SetCommState);
    EXPECT_EQ(WriteLineSettings(comm, eightBits), ERROR_SUCCESS);
    EXPECT_EQ(fake.Count(Call::SetCommState), before + 1);
    // Stop bits and XON/XOFF are what a pseudo-terminal carries.
    termios t{};
    ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_iflag & IXON);
    EXPECT_TRUE(t.c_iflag & IXOFF);
    comm.ClosePort();
}

TEST(LineSettingsTest, ChangedFieldsLeaveOutALineTheNewFlowControlDrives)
{
    LineSettings from;
    LineSettings to = from;
    EXPECT_TRUE(ChangedFields(from, to).empty());
    to.parity = TParity::Even;
    to.stopBits = TStopBits::_1_5;
    to.rts = false;
    EXPECT_EQ(ChangedFields(from, to),
              (std::vector<LineField>{LineField::Parity, LineField::StopBits, LineField::Rts}));
    to.flow = FlowControl::RtsCts;
    EXPECT_EQ(ChangedFields(from, to),
              (std::vector<LineField>{LineField::Parity, LineField::StopBits, LineField::Flow}));
}

TEST(LineSettingsTest, SettingsFileWordsRoundTripForEveryValue)
{
    for (int bits = 0; bits < 4; ++bits)
        for (int parity = 0; parity < 5; ++parity)
            for (int stop = 0; stop < 3; ++stop)
                for (int flow = 0; flow < 4; ++flow)
                    for (int lines = 0; lines < 4; ++lines) {
                        LineSettings s;
                        s.byteSize = static_cast<TByteSize>(bits);
                        s.parity = static_cast<TParity>(parity);
                        s.stopBits = static_cast<TStopBits>(stop);
                        s.flow = static_cast<FlowControl>(flow);
                        s.dtr = lines & 1;
                        s.rts = lines & 2;
                        ASSERT_EQ(LineSettingsFromEntries(LineSettingsEntries(s), LineSettings{}), s)
                            << bits << parity << stop << flow << lines;
                    }
    LineSettings sevenEvenOne;
    sevenEvenOne.byteSize = TByteSize::_7;
    sevenEvenOne.parity = TParity::Even;
    sevenEvenOne.dtr = false;
    EXPECT_EQ(LineSettingsEntries(sevenEvenOne), (SettingsEntries{{"dataBits", "7"},
                                                                  {"parity", "even"},
                                                                  {"stopBits", "1"},
                                                                  {"flow", "none"},
                                                                  {"dtr", "off"},
                                                                  {"rts", "on"}}));
}

TEST(LineSettingsTest, AFieldMissingOrNotUnderstoodKeepsItsValue)
{
    LineSettings base;
    base.parity = TParity::Odd;
    base.flow = FlowControl::XonXoff;
    const SettingsEntries entries = {{"dataBits", "9"}, {"parity", "EVEN"}, {"stopBits", "1.5"},
                                     {"flow", ""},      {"dtr", "yes"},     {"other", "x"}};
    LineSettings expected = base;
    expected.stopBits = TStopBits::_1_5;
    EXPECT_EQ(LineSettingsFromEntries(entries, base), expected);
    EXPECT_EQ(LineSettingsFromEntries({}, base), base);
}

} // namespace
