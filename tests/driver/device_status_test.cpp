// VadrelGetStatus as a host calls it: which request flags fill which bytes
// of the 75-byte record, the two progress events, and nothing changed.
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
    return out << c.name;
}

constexpr int32_t kDevice = 7;
const std::vector<Ev> kStatusEvents = {{kDevice, 10, "Getting the device status"},
                                       {kDevice, 10, "The device status has successfully obtained"}};

// Writes sizeof(T) bytes, lowest first, so the template argument sets the field's width. A
// uint16_t 12 at offset 49 gives 12 and then 0. Widening to 64 bits before the shift keeps it
// defined for every width used here.
template <class T> void PutLittleEndian(StatusBytes &bytes, size_t offset, T value) {
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[offset + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

struct FlagCase {
    const char *name;
    uint32_t flags;
    // Expected when at least one general bit is set; a single one fills the whole general part.
    bool general;
    bool documentNumbers;
};

using DeviceStatus = DriverTest;

class StatusFlags : public DriverTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(StatusFlags, FillExactlyTheSelectedParts) {
    const FlagCase &c = GetParam();
    // The values differ from one another, so two swapped fields would show. The last is the
    // largest 32-bit signed number, held in an eight-byte field.
    WriteCountersFile(kDevice, {7, 3, 12, 500, 2147483647});
    RegisterOk(kDevice);
    // Leaves 303 as the last error, which the status call must not reset. It comes before the file
    // is read and the events are cleared, so that neither comparison picks up its effects.
    ASSERT_EQ(Fiscal(kDevice, "<broken"), 303);
    const std::string fileBefore = ReadDriverFile(kCountersFileName);
    ClearEvents();

    // The record starts out filled with 0xCD but zeros are expected in the parts not selected, so
    // the call must clear all of it, even with no flags.
    StatusBytes expected{};
    if (c.general) {
        expected[12] = 1;  // a stored receipt number opens the shift
        // A length byte and then five characters; bytes 19 to 48 stay zero.
        expected[13] = 5;
        std::memcpy(&expected[14], "12345", 5);
        PutLittleEndian<uint16_t>(expected, 49, 12);
        PutLittleEndian<int64_t>(expected, 59, 500);
        // Covers bytes 67 to 74, the end of the record.
        PutLittleEndian<int64_t>(expected, 67, 2147483647);
    }
    if (c.documentNumbers) {
        PutLittleEndian<int32_t>(expected, 51, 7);
        PutLittleEndian<int32_t>(expected, 55, 3);
    }

    TDeviceStatus status = FilledStatus(0xCD);
    EXPECT_EQ(VadrelGetStatus(kDevice, &status, c.flags), 0);
    EXPECT_EQ(BytesOf(status), expected);
    EXPECT_EQ(Events(), kStatusEvents);
    EXPECT_EQ(ReadLastError(kDevice).code, 303);
    EXPECT_EQ(ReadDriverFile(kCountersFileName), fileBefore);
}

// Six general bits are each tried alone, since any one must be enough. Bits outside the two known
// groups must select nothing and cause no error.
INSTANTIATE_TEST_SUITE_P(
    Flags, StatusFlags,
    ::testing::Values(FlagCase{"None", 0, false, false}, FlagCase{"BitOne", 0x1, false, false},
                      FlagCase{"DocumentNumbers", 0x800, false, true},
                      FlagCase{"TwoGeneralBits", 0x8000 | 0x2, true, false},
                      FlagCase{"BitThirtyOneAndDocumentNumbers", 0x80000000u | 0x800, false, true},
                      FlagCase{"EveryOtherBit", ~(VADREL_STATUS_GENERAL_MASK | VADREL_STATUS_DOC_NUMBERS), false,
                               false},
                      FlagCase{"Bit0x2", 0x2, true, false}, FlagCase{"Bit0x100", 0x100, true, false},
                      FlagCase{"Bit0x4", 0x4, true, false}, FlagCase{"Bit0x200", 0x200, true, false},
                      FlagCase{"Bit0x400", 0x400, true, false}, FlagCase{"Bit0x8000", 0x8000, true, false},
                      FlagCase{"Everything", 0xffffffffu, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceStatus, FollowsTheShiftThroughReceiptAndZReport) {
    WriteCountersFile(kDevice, {0, 0, 12, 0, 0});
    RegisterOk(kDevice);
    auto general = [] {
        // Refilled on each call, so that no byte left from an earlier answer can pass a check.
        TDeviceStatus status = FilledStatus(0xCD);
        EXPECT_EQ(VadrelGetStatus(kDevice, &status, 0x2), 0);
        return BytesOf(status);
    };

    StatusBytes bytes = general();
    EXPECT_EQ(bytes[12], 0);
    EXPECT_EQ(bytes[49], 12);

    // The receipt opens the shift but keeps its number at 12; the Z report below closes it and
    // moves the number to 13.
    ASSERT_EQ(Fiscal(kDevice, FiscalRequest("RECEIPT", ReceiptBody(40, 40))), 0);
    bytes = general();
    EXPECT_EQ(bytes[12], 1);
    EXPECT_EQ(bytes[49], 12);

    ASSERT_EQ(Fiscal(kDevice, ReportRequest("Z")), 0);
    bytes = general();
    EXPECT_EQ(bytes[12], 0);
    EXPECT_EQ(bytes[49], 13);
    EXPECT_EQ(bytes[50], 0);
}

// The record has 16 unsigned bits for the shift number; a stored number
// outside them is reported at the nearest bound.
TEST_F(DeviceStatus, HoldsTheShiftNumberWithinSixteenBits) {
    const struct {
        int64_t stored;
        // Plain truncation to 16 bits would turn -2 into 65534 and 70000 into 4464, so these cases
        // tell the bounds apart from a cast. 65535 is the largest number that fits as it is.
        uint16_t reported;
    } cases[] = {{-2, 0}, {65535, 65535}, {70000, 65535}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        // Stored counters are loaded at registration, so the file is written first, and the device
        // is released at the end of each turn to let the next one load its own number.
        WriteCountersFile(kDevice, {0, 0, c.stored, 0, 0});
        RegisterOk(kDevice);
        TDeviceStatus status = FilledStatus(0xCD);
        EXPECT_EQ(VadrelGetStatus(kDevice, &status, 0x400), 0);
        EXPECT_EQ(status.LastShiftNum, c.reported);
        VadrelDone(kDevice);
        registered_.clear();
    }
}

}  // namespace
}  // namespace vadrel::test
