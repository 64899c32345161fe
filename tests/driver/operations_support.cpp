/*
 * Builds the requests and the counters file that the operation tests feed to the driver, and reads
 * the results back in comparable form. Counters travel two ways: through the ini text on disk,
 * where each key ends in the device number, and through a status query to the registered device.
 * Both ways end in the same Counters value, so a test can compare what the driver reports with
 * what it saved. Nothing is kept between calls; the only shared state is the driver's own files
 * and devices.
 */
#include "operations_support.h"

#include <cstring>
#include <sstream>

namespace vadrel::test {
namespace {

std::string Suffix(int32_t deviceNumber) { return std::to_string(deviceNumber); }

// The value of `key` in `section`, both matched exactly; CR LF or LF lines.
std::optional<std::string> IniValue(const std::string &text, const std::string &section, const std::string &key) {
    std::istringstream in(text);
    std::string line;
    std::string current;
    while (std::getline(in, line)) {
        // getline removes the LF only, so the CR of a CR LF line would otherwise end up in the
        // value and keep a section heading from being recognised.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
            continue;
        }
        size_t equals = line.find('=');
        // The first match wins. Comparing the whole text before the equals sign keeps LastDocNum1
        // from matching LastDocNum12.
        if (current == section && equals != std::string::npos && line.substr(0, equals) == key)
            return line.substr(equals + 1);
    }
    return std::nullopt;
}

}  // namespace

// GoogleTest finds this overload through the namespace of Counters and uses it in failure messages
// instead of dumping raw bytes.
void PrintTo(const Counters &c, std::ostream *out) {
    *out << "{doc " << c.LastDocNum << ", receipt " << c.LastReceiptNum << ", shift " << c.LastShiftNum << ", saled "
         << c.SaledValue << ", cash " << c.CashRegValue << "}";
}

void PrintTo(const DeviceState &state, std::ostream *out) {
    PrintTo(state.counters, out);
    *out << " shift open " << state.shiftOpen;
}

// For device 5 the first key becomes LastDocNum5. Entries of other devices are lost, because the
// file is written anew with this device alone. The section and key names must stay the same as
// those FileCounters looks up.
void WriteCountersFile(int32_t deviceNumber, const Counters &c) {
    const std::string n = Suffix(deviceNumber);
    WriteDriverFile(kCountersFileName,
                    "[Counters Configuration]\r\n"
                    "LastDocNum" +
                        n + "=" + std::to_string(c.LastDocNum) +
                        "\r\n"
                        "LastReceiptNum" +
                        n + "=" + std::to_string(c.LastReceiptNum) +
                        "\r\n"
                        "LastShiftNum" +
                        n + "=" + std::to_string(c.LastShiftNum) +
                        "\r\n"
                        "[Money Counters]\r\n"
                        "SaledValue" +
                        n + "=" + std::to_string(c.SaledValue) +
                        "\r\n"
                        "CashRegValue" +
                        n + "=" + std::to_string(c.CashRegValue) + "\r\n");
}

std::optional<Counters> FileCounters(int32_t deviceNumber) {
    const std::string text = ReadDriverFile(kCountersFileName);
    const std::string n = Suffix(deviceNumber);
    auto doc = IniValue(text, "Counters Configuration", "LastDocNum" + n);
    auto receipt = IniValue(text, "Counters Configuration", "LastReceiptNum" + n);
    auto shift = IniValue(text, "Counters Configuration", "LastShiftNum" + n);
    auto saled = IniValue(text, "Money Counters", "SaledValue" + n);
    auto cash = IniValue(text, "Money Counters", "CashRegValue" + n);
    // One absent key makes the whole result empty, so a partly written file can't pass as counters
    // with zeros in it.
    if (!doc || !receipt || !shift || !saled || !cash) return std::nullopt;
    // The values are placed by position and must follow the order of the members in Counters. Text
    // that is not a number makes stoll throw, which fails the test.
    return Counters{std::stoll(*doc), std::stoll(*receipt), std::stoll(*shift), std::stoll(*saled), std::stoll(*cash)};
}

DeviceState StatusOf(int32_t deviceNumber) {
    // The filler makes a field that the query leaves unwritten show up as an odd number instead of
    // a believable zero.
    TDeviceStatus status = FilledStatus(0xA5);
    // EXPECT is needed here because the ASSERT macros return without a value and so can't be used
    // in a function that returns one. After a failure the caller still gets a state, built from
    // whatever the record holds.
    EXPECT_EQ(VadrelGetStatus(deviceNumber, &status, 0x8000 | VADREL_STATUS_DOC_NUMBERS), 0);
    DeviceState state;
    state.counters = {status.LastDocNum, status.LastReceiptNum, status.LastShiftNum, status.SaledValue,
                      status.CashRegValue};
    state.shiftOpen = status.ShiftOpen;
    return state;
}

StatusBytes BytesOf(const TDeviceStatus &status) {
    StatusBytes bytes;
    // The array has the size of the record, so the copy takes in each byte of it, including any
    // padding.
    std::memcpy(bytes.data(), &status, bytes.size());
    return bytes;
}

TDeviceStatus FilledStatus(uint8_t fill) {
    TDeviceStatus status;
    std::memset(&status, fill, sizeof status);
    return status;
}

// The type and the body are inserted as they are, without escaping, so tests can pass deliberately
// odd markup. An absent type omits the attribute, while an empty string gives DocType="".
std::string FiscalRequest(const std::optional<std::string> &docType, const std::string &body) {
    std::string top = "<FiscalDocument";
    if (docType) top += " DocType=\"" + *docType + "\"";
    return top + ">" + body + "</FiscalDocument>";
}

// The two amounts are independent: ReceiptBody(15, 15) is paid exactly, and different numbers give
// a receipt whose payment does not match its item.
std::string ReceiptBody(int64_t itemValue, int64_t paid) {
    return "<Receipt><Items><Item Name=\"Bread\" Value=\"" + std::to_string(itemValue) +
           "\"/></Items><Payments><Payment TypeIndex=\"0\" Value=\"" + std::to_string(paid) +
           "\"/></Payments></Receipt>";
}

std::string ReportRequest(const std::string &reportType) {
    return FiscalRequest("REPORT", "<Report ReportType=\"" + reportType + "\"/>");
}

// The name, one blank, 65 dashes and CR LF; the rest of a log block is left to the caller.
std::string LogHeading(const std::string &entryPoint) { return entryPoint + " " + std::string(65, '-') + "\r\n"; }

}  // namespace vadrel::test
