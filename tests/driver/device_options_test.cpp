// VadrelGetOptions, VadrelGetZReportData, VadrelOpenDrawer and
// VadrelCustomerDisplay as a host calls them.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "operations_support.h"

namespace vadrel::test {
namespace {

// A parameterised case prints as its name.
template <class Case> auto operator<<(std::ostream &out, const Case &c) -> decltype(out << c.name) {
    // The trailing return type is valid only for types whose name member can be printed, so for
    // other types this overload drops out and their usual printing stays.
    return out << c.name;
}

constexpr int32_t kDevice = 6;
// None of the expected length bytes or ASCII characters has this value, so a stray write into the
// filled area shows up.
constexpr uint8_t kUntouched = 0xEE;
const std::string kDescription = "Testing Driver for Vadrel";
const std::string kNoDevice = "No device initialized";
// The Z-report data, its closing NUL included.
const std::string kZReport("<ZReportData> \r  <DepartmentValues /></ZReportData>", 52);

using Options = DriverTest;

// A host text buffer: a length byte, the characters, and what follows untouched.
void ExpectHostText(const std::vector<char> &buffer, const std::string &text) {
    // There must be at least one byte beyond the length byte and the text, or the loop below would
    // check nothing. A failed ASSERT leaves only this helper, and the calling test runs on.
    ASSERT_GT(buffer.size(), text.size() + 1);
    EXPECT_EQ(static_cast<uint8_t>(buffer[0]), text.size());
    EXPECT_EQ(std::string(buffer.data() + 1, text.size()), text);
    for (size_t i = text.size() + 1; i < buffer.size(); ++i) {
        // Where char is signed the fill reads back as -18, so the comparison with 0xEE needs the
        // cast.
        ASSERT_EQ(static_cast<uint8_t>(buffer[i]), kUntouched) << "byte " << i << " after the text was written";
    }
}

struct TextCase {
    const char *name;
    bool withDevice;
    // The most characters that may follow the length byte, which is not counted. With 7, the
    // description is stored as a 7 and then "Testing", eight bytes in all.
    int32_t largest;
};

class OptionTexts : public DriverTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(OptionTexts, AreCutToTheirBuffers) {
    const TextCase &c = GetParam();
    // The cases without a device skip this, and the call then answers 202 for the same number.
    if (c.withDevice) RegisterOk(kDevice);
    ClearEvents();
    std::vector<char> description(300, static_cast<char>(kUntouched));
    std::vector<char> version(300, static_cast<char>(kUntouched));
    std::vector<char> state(300, static_cast<char>(kUntouched));
    // The upper half is not zero, so a call that stored only the low 32 bits would leave
    // 0x77665544 there and fail the checks below.
    int64_t options = 0x7766554433221100;

    int32_t result = VadrelGetOptions(kDevice, &options, description.data(), c.largest, version.data(), c.largest,
                                      state.data(), c.largest);
    // A text shorter than the limit stays whole: "2" survives a limit of 7. A limit of 0 gives an
    // empty text, so a zero length byte is expected and every byte after it must keep the fill.
    auto cut = [&](const std::string &text) { return text.substr(0, static_cast<size_t>(c.largest)); };
    ExpectHostText(description, cut(kDescription));
    ExpectHostText(version, cut("2"));
    if (c.withDevice) {
        EXPECT_EQ(result, 0);
        // The no-device text is written first and then replaced by the empty
        // text: only the length byte tells.
        EXPECT_EQ(static_cast<uint8_t>(state[0]), 0);
        EXPECT_EQ(options, 0x0388DD3F);
        EXPECT_EQ(options >> 32, 0);
        EXPECT_EQ(Events(), (std::vector<Ev>{{kDevice, 10, "Getting the device options"},
                                             {kDevice, 10, "The device options has successfully obtained"}}));
    } else {
        // The failing call still fills all three text buffers; it is the options value and the
        // events that it leaves alone.
        EXPECT_EQ(result, 202);
        ExpectHostText(state, cut(kNoDevice));
        EXPECT_EQ(options, 0x7766554433221100) << "the options value is not written without a device";
        EXPECT_EQ(Events(), std::vector<Ev>{});
    }
}

// 255 is the largest count a length byte can hold, 7 cuts the longer texts, the no-device one to
// "No devi", and 0 leaves no characters. The lambda's result becomes part of the test's name, so
// each must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Buffers, OptionTexts,
                         ::testing::Values(TextCase{"WithDevice", true, 255}, TextCase{"WithDeviceCutTo7", true, 7},
                                           TextCase{"WithDeviceCutTo0", true, 0}, TextCase{"NoDevice", false, 255},
                                           TextCase{"NoDeviceCutTo7", false, 7}, TextCase{"NoDeviceCutTo0", false, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Z-report data and its buffer-size protocol.

struct SizeCase {
    const char *name;
    bool withBuffer;
    int32_t size;
    // True only where a buffer is passed and its size is at least 52, the closing NUL counted.
    bool fits;
};

class ZReportSizes : public DriverTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ZReportSizes, CopyTheDataOrAskForMore) {
    const SizeCase &c = GetParam();
    RegisterOk(kDevice);
    ClearEvents();
    std::vector<char> buffer(1100, static_cast<char>(kUntouched));
    // The call reads the room from this variable and, when it refuses, writes the needed size
    // back, so it works on a copy of the case's value.
    int32_t size = c.size;

    int32_t result = VadrelGetZReportData(kDevice, c.withBuffer ? buffer.data() : nullptr, &size);
    // A refused call may not leave even part of the data: with 0 here, the loop below covers the
    // whole buffer.
    const size_t written = c.fits ? kZReport.size() : 0;
    EXPECT_EQ(std::string(buffer.data(), written), kZReport.substr(0, written));
    for (size_t i = written; i < buffer.size(); ++i) ASSERT_EQ(static_cast<uint8_t>(buffer[i]), kUntouched) << i;
    LastError error = ReadLastError(kDevice);
    if (c.fits) {
        EXPECT_EQ(result, 0);
        // Success does not write the length back: a host that passed 1000 still sees 1000, not 52.
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(Events(), (std::vector<Ev>{{kDevice, 10, "Getting Z-Report data"},
                                             {kDevice, 10, "Z-Report has successfully obtained"}}));
        EXPECT_EQ(error.code, 0);
    } else {
        EXPECT_EQ(result, 304);
        EXPECT_EQ(size, 52);
        EXPECT_EQ(Events(),
                  (std::vector<Ev>{{kDevice, 10, "Getting Z-Report data"}, {kDevice, 1, "Insufficient buffer size"}}));
        EXPECT_EQ(error.code, 304);
        // The refusal sets the last error's code but gives it no text.
        EXPECT_EQ(error.text, "");
    }
}

// 51 and 52 lie on either side of the limit. Negative sizes must count as too small; read as
// unsigned, -1 would become 4294967295 and the copy would go ahead.
INSTANTIATE_TEST_SUITE_P(Sizes, ZReportSizes,
                         ::testing::Values(SizeCase{"NullBufferSizeZero", false, 0, false},
                                           SizeCase{"NullBufferLargeSize", false, 1000, false},
                                           SizeCase{"Zero", true, 0, false}, SizeCase{"OneShort", true, 51, false},
                                           SizeCase{"Exact", true, 52, true}, SizeCase{"Large", true, 1000, true},
                                           SizeCase{"Negative", true, -1, false},
                                           SizeCase{"MostNegative", true, INT32_MIN, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Options, ZReportDataIsTheSameFixedTextForEveryDeviceAndCall) {
    RegisterOk(3, 1);
    RegisterOk(8, 2);
    auto fetch = [](int32_t deviceNumber) {
        int32_t size = 0;
        // A host's two steps: the first call, without a buffer, fails with 304 and sets size to
        // 52, and the second passes a buffer of exactly that size. EXPECT is used because ASSERT
        // cannot return from a lambda that yields a string.
        EXPECT_EQ(VadrelGetZReportData(deviceNumber, nullptr, &size), 304);
        std::vector<char> data(static_cast<size_t>(size));
        EXPECT_EQ(VadrelGetZReportData(deviceNumber, data.data(), &size), 0);
        EXPECT_EQ(size, 52);
        return std::string(data.begin(), data.end());
    };
    const std::string first = fetch(3);
    EXPECT_EQ(first, kZReport);
    EXPECT_EQ(first[14], '\r');
    EXPECT_EQ(first.find('\n'), std::string::npos) << "the carriage return stands alone";
    EXPECT_EQ(first.back(), '\0');

    // A sale and a Z report on device 8 must not show in the data, neither its own nor device 3's.
    ASSERT_EQ(Fiscal(8, FiscalRequest("RECEIPT", ReceiptBody(30, 30))), 0);
    ASSERT_EQ(Fiscal(8, ReportRequest("Z")), 0);
    EXPECT_EQ(fetch(8), first);
    EXPECT_EQ(fetch(3), first);
}

// ---------------------------------------------------------------------------
// Drawer and customer display.

TEST_F(Options, OpenDrawerAnswersZeroWithoutCallingBack) {
    RegisterOk(kDevice);
    ClearEvents();
    EXPECT_EQ(VadrelOpenDrawer(kDevice, 0), 0);
    // This number was not registered here, so the answer depends neither on a known device nor on
    // the second argument.
    EXPECT_EQ(VadrelOpenDrawer(12345, -1), 0);
    EXPECT_TRUE(RecordedEvents().empty());
}

TEST_F(Options, CustomerDisplayAlwaysAnswersFour) {
    EXPECT_EQ(VadrelCustomerDisplay(0, 0, 0), 4) << "before any registration";
    RegisterOk(kDevice);
    EXPECT_EQ(VadrelCustomerDisplay(kDevice, 1, 2), 4);
    VadrelDone(kDevice);
    // The device was released by hand above, so the fixture's record of registered devices is
    // emptied to match.
    registered_.clear();
    ClearEvents();
    EXPECT_EQ(VadrelCustomerDisplay(-1, -1, -1), 4) << "after the last release";
    EXPECT_TRUE(RecordedEvents().empty());
}

}  // namespace
}  // namespace vadrel::test
