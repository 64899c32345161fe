// Registering and releasing devices, as a host sees it.
#include <atomic>

#include "driver_fixture.h"

namespace vadrel::test {
namespace {

using Registration = DriverTest;

// A vector of pairs keeps the order and allows a name to occur twice, which several tests need.
// Names and values are inserted without escaping.
std::string Params(const std::vector<std::pair<std::string, std::string>> &parameters) {
    std::string xml = "<Parameters>";
    for (const auto &[name, value] : parameters)
        xml += "<Parameter Name=\"" + name + "\" StringValue=\"" + value + "\"/>";
    return xml + "</Parameters>";
}

TEST_F(Registration, SuccessDeliversTwoEvents) {
    // Nothing clears the recorder between this call and the reading of the events, so the list
    // holds the registration from its very beginning.
    ASSERT_EQ(Register(7, PortParams("COM3")), 0);
    auto events = RecordedEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, 2);
    // The texts as the callback's memory holds them, up to and with their NUL.
    EXPECT_EQ(events[0].rawText, std::string("Driver initializing\0", 20));
    // The explicit length counts the closing NUL: the text has 31 characters, which makes 32. The
    // first event's 19 characters make 20 in the same way.
    EXPECT_EQ(events[1].kind, 3);
    EXPECT_EQ(events[1].rawText, std::string("Driver successfully initialized\0", 32));
    for (const RecordedEvent &event : events) {
        EXPECT_EQ(event.deviceNumber, 7);
        EXPECT_EQ(event.third, 5);
        EXPECT_EQ(event.fourth, 1);
        EXPECT_EQ(event.recordSize, static_cast<int32_t>(sizeof(TDrvEvent)));
        EXPECT_EQ(event.data, nullptr);
        EXPECT_EQ(event.dataSize, 0);
        EXPECT_NE(event.instance, nullptr);
    }
    // Both events must carry the same instance pointer, so a host can tell that they come from one
    // registration.
    EXPECT_EQ(events[0].instance, events[1].instance);
}

struct ParamCase {
    const char *name;
    std::string params;
    int32_t result;
    std::vector<Ev> events;
};

// A registration can end in three ways once its XML is loaded: success, 302 when the parameters do
// not suffice, and 200 when a port or baud value can't be used. Each has its own second event. XML
// that can't be loaded also gives 302, but with no events at all, so the code alone does not
// separate the two kinds.
TEST_F(Registration, FailureTable) {
    const std::vector<Ev> ok = {{5, 2, "Driver initializing"}, {5, 3, "Driver successfully initialized"}};
    const std::vector<Ev> invalid = {{5, 2, "Driver initializing"}, {5, 1, "Invalid XML parameters"}};
    const std::vector<Ev> error = {{5, 2, "Driver initializing"}, {5, 1, "Driver initializing error"}};
    // The port is the fourth character of its name, so COM12 counts as port 1 and COM is too
    // short. Parameter names match regardless of case and blanks. A second configuration can stand
    // in for the port name, whereas one known parameter alone is not enough.
    const ParamCase cases[] = {
        {"names with blanks and other case",
         Params({{"Port Name", "COM3"}, {"port configuration", "Baud=600; Parity=N"}}), 0, ok},
        {"COM12 is port 1", Params({{"PORTNAME", "COM12"}, {"PortConfiguration", ""}}), 0, ok},
        {"two configurations, no port", Params({{"PortConfiguration", "Parity=N"}, {"PortConfiguration", "Parity="}}),
         0, ok},
        {"baud alone", Params({{"PortName", "COM1"}, {"PortConfiguration", "Baud=600"}}), 0, ok},
        {"baud with blanks", Params({{"PortName", "COM1"}, {"PortConfiguration", "baud = 600 ;x"}}), 0, ok},
        {"only a port", Params({{"PortName", "COM1"}}), 302, invalid},
        {"unknown names only", Params({{"Speed", "1"}, {"Port", "COM1"}}), 302, invalid},
        {"no children", "<Parameters/>", 302, invalid},
        {"port too short", Params({{"PortName", "COM"}, {"PortConfiguration", ""}}), 200, error},
        {"fourth character not a digit", Params({{"PortName", "COMX"}, {"PortConfiguration", ""}}), 200, error},
        {"baud not a number", Params({{"PortName", "COM1"}, {"PortConfiguration", "Baud=abc"}}), 200, error},
        {"baud empty", Params({{"PortName", "COM1"}, {"PortConfiguration", "Baud="}}), 200, error},
        {"not XML", "neither a file nor XML", 302, {}},
        {"not well-formed", "<Parameters><Parameter></Parameters>", 302, {}},
        {"empty", "", 302, {}},
    };
    for (const ParamCase &c : cases) {
        ClearEvents();
        int32_t result = Register(5, c.params);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(Events(), c.events) << c.name;
        // Releases the device after each row, since many rows use port 1 and a leftover entry
        // would get the next one refused as a duplicate.
        VadrelDone(5);
        // Number 0 would be answered by any device still in the table, so 202 shows that neither a
        // success nor a failure left an entry for the next row.
        EXPECT_EQ(VadrelGetOptions(0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0), 202) << c.name;
    }
}

TEST_F(Registration, NullRequestIsNoDocument) {
    // A null request ends like the empty one in the table above: 302, and no event since nothing
    // was loaded.
    EXPECT_EQ(VadrelInit(5, nullptr, RecordEvent, 0), 302);
    EXPECT_TRUE(Events().empty());
}

// Counts the events of a second entry under a number already registered.
std::atomic<int> g_secondEntryEvents{0};
// Records nothing but the count, because the test only has to know whether this callback was
// reached at all.
extern "C" void VADREL_CALL SecondEntryCallback(void *, int32_t, int32_t, int32_t, TDrvEvent *) {
    ++g_secondEntryEvents;
}

TEST_F(Registration, DuplicatePortOrNumberIsRefused) {
    RegisterOk(4, 1);
    ClearEvents();
    // Ports are compared by number, not by name. The refusal returns 1 after the opening event,
    // with no closing event to match it.
    EXPECT_EQ(Register(9, PortParams("LPT1")), 1) << "LPT1 and COM1 are both port 1";
    EXPECT_EQ(Events(), (std::vector<Ev>{{9, 2, "Driver initializing"}}));
    EXPECT_EQ(Register(4, PortParams("COM2")), 1) << "same DeviceNumber on another port";
    // Without a port name there is no duplicate check at all.
    ClearEvents();
    // Naming the configuration twice meets the need for two parameters without giving a port,
    // which is how a second entry with number 4 gets into the table.
    EXPECT_EQ(Register(4, Params({{"PortConfiguration", ""}, {"PortConfiguration", ""}}), SecondEntryCallback), 0);
    EXPECT_EQ(Events(), std::vector<Ev>{}) << "the second entry's events reached the first entry's callback";
    // The first device is untouched and comes first: a call on their number
    // reaches the first entry (its callback), never the second.
    ClearEvents();
    // The registration itself may have called the second callback; resetting the count limits it
    // to the status query that follows.
    g_secondEntryEvents = 0;
    TDeviceStatus status{};
    EXPECT_EQ(VadrelGetStatus(4, &status, 0x800), 0);
    EXPECT_EQ(Events(), (std::vector<Ev>{{4, 10, "Getting the device status"},
                                         {4, 10, "The device status has successfully obtained"}}));
    EXPECT_EQ(g_secondEntryEvents, 0);
    // The two refused registrations did not store their result in the register of the device that
    // already had this number.
    EXPECT_EQ(ReadLastError(4).code, 0);
}

TEST_F(Registration, ReleasingTheTwiceRegisteredNumberTakesTheFirst) {
    const std::string noPort = Params({{"PortConfiguration", ""}, {"PortConfiguration", ""}});
    ASSERT_EQ(Register(4, noPort), 0);
    ASSERT_EQ(Register(4, noPort), 0);
    // Empties the counters file so that what is found in it later was written after this point.
    WriteDriverFile(kCountersFileName, "");
    // Make the two entries distinguishable: a receipt lands on the first.
    ASSERT_EQ(Fiscal(4, "<D DocType='RECEIPTCOPY'/>"), 0);
    // The first release writes the first entry's count, 1 after the receipt copy. The second entry
    // saw no document and still holds 0, so its release overwrites the same key with 0. Each entry
    // thus keeps its own counters in memory and they meet only in the file.
    VadrelDone(4);
    EXPECT_NE(ReadDriverFile(kCountersFileName).find("LastDocNum4=1"), std::string::npos);
    VadrelDone(4);
    EXPECT_NE(ReadDriverFile(kCountersFileName).find("LastDocNum4=0"), std::string::npos)
        << "the second release saves the second entry";
}

// A device registered without a callback beside one with the recording
// callback: the first device's callback is the one a misbound event would
// reach, and it hears nothing of the second device.
TEST_F(Registration, NullCallbackGetsNoEvents) {
    RegisterOk(2, 2);
    ASSERT_EQ(Register(3, PortParams("COM3"), nullptr), 0);
    ClearEvents();
    EXPECT_EQ(Fiscal(3, "<D DocType='X'/>"), 0);
    TDeviceStatus status{};
    EXPECT_EQ(VadrelGetStatus(3, &status, 0x2), 0);
    EXPECT_EQ(VadrelUnfiscalPrint(3, "<Doc/>", 0), 0);
    // The release happens before the check, so that its events, if there were any, would be caught
    // as well.
    VadrelDone(3);
    EXPECT_EQ(Events(), std::vector<Ev>{});
    // The recording callback hears its own device all the same.
    EXPECT_EQ(VadrelGetStatus(2, &status, 0x2), 0);
    // Shows that the recorder was working all along and that the empty list above was not due to a
    // callback that had stopped.
    EXPECT_EQ(Events().size(), 2u);
}

// The table keeps its order when a device in the middle goes: the first
// device still answers for unknown numbers, and the last one for its own.
TEST_F(Registration, ReleaseKeepsTheOrderOfTheOthers) {
    RegisterOk(4, 1);
    RegisterOk(9, 2);
    RegisterOk(2, 3);
    VadrelDone(9);
    const struct {
        int32_t asked;
        int32_t answering;
    } cases[] = {{123, 4}, {2, 2}, {9, 4}};
    // Number 123 was never registered and goes to the first device, 4. Number 2 finds its own
    // entry although it moved up a place. Number 9 was released, so it is now unknown too and also
    // goes to 4. The events carry the number of the device that answers, not the one asked for.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked);
        ClearEvents();
        TDeviceStatus status{};
        EXPECT_EQ(VadrelGetStatus(c.asked, &status, 0), 0);
        EXPECT_EQ(Events(), (std::vector<Ev>{{c.answering, 10, "Getting the device status"},
                                             {c.answering, 10, "The device status has successfully obtained"}}));
    }
}

TEST_F(Registration, FailedRegistrationLeavesNothingBehind) {
    // The fourth character is not a digit, so this fails with 200 after the registration has
    // already begun and sent its first event.
    EXPECT_EQ(Register(5, PortParams("COMX")), 200);
    ClearEvents();
    RegisterOk(6, 2);
    // The list is compared as a whole: the next device gets its two events under its own number,
    // with nothing mixed in from the failed one.
    EXPECT_EQ(Events(), (std::vector<Ev>{{6, 2, "Driver initializing"}, {6, 3, "Driver successfully initialized"}}));
}

// Calls that ask for something fall back to the first device when the number is unknown, but a
// release must not, or a wrong number would take away somebody else's device. The counters file is
// a second witness: it is absent after the release of 99 and appears with the release of 4.
TEST_F(Registration, DoneWithUnknownNumberReleasesNothing) {
    RegisterOk(4, 1);
    VadrelDone(99);
    EXPECT_NE(VadrelGetOptions(0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0), 202);
    EXPECT_FALSE(DriverFileExists(kCountersFileName));
    VadrelDone(4);
    EXPECT_EQ(VadrelGetOptions(0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0), 202);
    EXPECT_TRUE(DriverFileExists(kCountersFileName));
}

TEST_F(Registration, RequestFromAFile) {
    // The request may be a path instead of XML text. The file begins with a UTF-8 byte order mark
    // and an XML declaration, and neither may stop it from loading.
    WriteDriverFile("params.xml", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n" + PortParams("COM5"));
    EXPECT_EQ(Register(5, DriverFilePath("params.xml")), 0);
    WriteDriverFile("empty.xml", "");
    // An existing but empty file gives 302, the same answer as an empty request.
    EXPECT_EQ(Register(6, DriverFilePath("empty.xml")), 302);
    RemoveDriverFile("params.xml");
    RemoveDriverFile("empty.xml");
}

// Asks before, during and after a registration, and with different arguments for the display, to
// show that neither the table nor the input changes the answers 1 and 4.
TEST_F(Registration, FixedAnswersNeedNoDevice) {
    EXPECT_EQ(VadrelMaxProtocolSupported(), 1);
    EXPECT_EQ(VadrelCustomerDisplay(0, 0, 0), 4);
    RegisterOk(1);
    EXPECT_EQ(VadrelMaxProtocolSupported(), 1);
    VadrelDone(1);
    EXPECT_EQ(VadrelMaxProtocolSupported(), 1);
    EXPECT_EQ(VadrelCustomerDisplay(1, 2, 3), 4);
}

}  // namespace
}  // namespace vadrel::test
