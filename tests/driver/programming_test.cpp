// VadrelProgram as a host calls it: every well-formed request is accepted
// and kept by nothing; a request that cannot be loaded is refused.
#include <ostream>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "operations_support.h"

namespace vadrel::test {
namespace {

// A parameterised case prints as its name.
template <class Case> auto operator<<(std::ostream &out, const Case &c) -> decltype(out << c.name) {
    // The trailing return type takes this template out of overload resolution for types without a
    // printable name member, so other output operators are not affected.
    return out << c.name;
}

constexpr int32_t kDevice = 5;
const std::string kInvalidXml = "Invalid XML parameters";

class Programming : public DriverTest {
protected:
    // The files are in place before the device is registered, and the events of the registration
    // are dropped, so a test starts with known counters and an empty recorder. Without a fault
    // line no fault file is written.
    void Start(const std::string &faultLine = "") {
        if (!faultLine.empty()) WriteDriverFile(kFaultFileName, faultLine + "\r\n");
        WriteCountersFile(kDevice, {6, 2, 3, 700, 900});
        RegisterOk(kDevice);
        ClearEvents();
    }
    static int32_t Program(const std::string &request) { return VadrelProgram(kDevice, request.c_str()); }
};

// The name becomes part of the test's name, so it must be unique and made of letters and digits
// only.
struct ProgramCase {
    const char *name;
    std::string request;
};

class AcceptedRequests : public Programming, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(AcceptedRequests, SucceedSilentlyAndChangeNothing) {
    Start();
    // Leaves 303 in the register, which lets the test tell a success that keeps the register from
    // one that clears it.
    ASSERT_EQ(Program("<broken"), 303);  // an earlier failure in the register
    const std::string logBefore = ReadDriverFile(kExchangeLogFileName);
    const std::string fileBefore = ReadDriverFile(kCountersFileName);
    // Must follow the failing call, whose event would otherwise be counted against the accepted
    // request.
    ClearEvents();

    EXPECT_EQ(Program(GetParam().request), 0);
    EXPECT_EQ(Events(), std::vector<Ev>{});
    LastError error = ReadLastError(kDevice);
    EXPECT_EQ(error.code, 303) << "a success leaves the register as it was";
    EXPECT_EQ(error.text, kInvalidXml);
    EXPECT_EQ(ReadDriverFile(kExchangeLogFileName), logBefore) << "programming writes nothing to the log";
    EXPECT_EQ(ReadDriverFile(kCountersFileName), fileBefore);
    // Comes after the checks of events and log because the query adds events of its own. The
    // counters are those Start wrote, with the shift open.
    EXPECT_EQ(StatusOf(kDevice), (DeviceState{{6, 2, 3, 700, 900}, 1}));
}

// The requests show how little is checked. Any root name, unknown children and stray text are
// accepted, and so are rates such as 65536, -1 and abc, next to the valid 65535. Only a request
// that can't be loaded as XML is refused, and that is tested separately below.
INSTANTIATE_TEST_SUITE_P(
    Requests, AcceptedRequests,
    ::testing::Values(
        ProgramCase{"EmptyProgramRoot", "<Program/>"}, ProgramCase{"EmptyRootOfAnyName", "<Zzz></Zzz>"},
        ProgramCase{"UnknownChildren",
                    "<Program><Frobnicate Level=\"9\"/><!-- note -->text<Other><X/></Other></Program>"},
        ProgramCase{"SystemClock", "<Program><ProgramDateTime Source=\"system\"/></Program>"},
        ProgramCase{"OtherClockSource", "<Program><PROGRAMDATETIME Source=\"Manual\"/></Program>"},
        ProgramCase{"LargestRate",
                    "<Program><ProgramTaxes><Tax TaxName=\"VAT\" RateValue=\"65535\"/></ProgramTaxes></Program>"},
        ProgramCase{"RatesOutOfRange",
                    "<Program><ProgramTaxes><Tax TaxName=\"A\" RateValue=\"65536\"/><Tax TaxName=\"B\" "
                    "RateValue=\"-1\"/><Anything RateValue=\"99999999999999\"/><Tax RateValue=\"abc\"/>"
                    "</ProgramTaxes></Program>"},
        ProgramCase{"Departments",
                    "<Program><ProgramDepartments DefaultDepartmentName=\"Main\"><Department Name=\"Bakery\"/>"
                    "<Department Name=\"\"/><Dep/></ProgramDepartments></Program>"},
        ProgramCase{"Everything",
                    "<programrequest><programdatetime source=\"SYSTEM\"/><programtaxes><tax taxname=\"T\" "
                    "ratevalue=\"1300\"/></programtaxes><programdepartments/></programrequest>"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Programming, MalformedRequestIsRefusedWithOneEvent) {
    Start();
    // A wrong closing tag, plain text and empty text are three ways for loading to fail, and all
    // must give the same code, text and single event.
    for (const std::string request : {"<Program><ProgramTaxes></Program>", "not a document", ""}) {
        SCOPED_TRACE(request);
        // Without this, the events of the earlier requests would pile up and the list of one event
        // would fail from the second round on.
        ClearEvents();
        EXPECT_EQ(Program(request), 303);
        EXPECT_EQ(Events(), (std::vector<Ev>{{kDevice, 1, kInvalidXml}}));
        LastError error = ReadLastError(kDevice);
        EXPECT_EQ(error.code, 303);
        EXPECT_EQ(error.text, kInvalidXml);
    }
    // Three refusals in a row have left the counters and the shift as Start set them.
    EXPECT_EQ(StatusOf(kDevice), (DeviceState{{6, 2, 3, 700, 900}, 1}));
}

TEST_F(Programming, InjectedFaultDoesNotApply) {
    Start("202 Device not ready");
    // A fiscal call shows first that the fault really works. Without this step the 0 below could
    // just mean that the fault file had not been picked up.
    ASSERT_EQ(Fiscal(kDevice, FiscalRequest("RECEIPTCOPY", "")), 202) << "the fault is set";
    ClearEvents();

    EXPECT_EQ(Program("<Program><ProgramDateTime Source=\"SYSTEM\"/></Program>"), 0);
    // The fault's words don't arrive as an event either, so programming ignores the fault file
    // entirely and not just its code.
    EXPECT_EQ(Events(), std::vector<Ev>{});
}

}  // namespace
}  // namespace vadrel::test
