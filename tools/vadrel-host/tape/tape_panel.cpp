/*
 * Builds a snapshot of a host's counters and injected fault from the files in its directory. The
 * counters text is scanned once for the device numbers its keys carry, then parsed for each number
 * found. Snapshots hold no link to the files, so two of them can be compared by value, which is
 * how ChangedPanel in the tape source drops a rewrite that changed nothing.
 */
#include "tape/tape_panel.h"

#include <set>
#include <string_view>

#include "diagnostics/injected_fault.h"
#include "host_directory/host_directory.h"
#include "platform/platform.h"
#include "requests/integer_text.h"
#include "storage/counters_file.h"
#include "storage/ini_file.h"
#include "text/ascii_text.h"

namespace vadrel::console {
namespace {

// The counters file of even a thousand devices is some hundred kilobytes.
constexpr size_t kLargestCountersFile = size_t{16} << 20;

// No name here is the start of another, so a key matches at most one of them.
constexpr std::string_view kFields[] = {"LastDocNum", "LastReceiptNum", "LastShiftNum", "SaledValue", "CashRegValue"};

// The device number in a key such as "LastDocNum7", written as the driver writes it.
std::optional<int32_t> KeyDevice(std::string_view key) {
    for (std::string_view field : kFields) {
        if (key.size() <= field.size() || !EqualsIgnoringAsciiCase(key.substr(0, field.size()), field)) continue;
        std::string_view digits = key.substr(field.size());
        auto number = ParseInteger32(digits);
        // The round trip refuses other spellings of a number: "LastDocNum07" yields no device,
        // since 7 is written back as "7", not "07".
        if (number && std::to_string(*number) == digits) return number;
    }
    return std::nullopt;
}

bool Equal(const std::optional<TDeviceCounters> &a, const std::optional<TDeviceCounters> &b) {
    if (a.has_value() != b.has_value()) return false;
    // Both are absent here, which counts as equal; the values below are read only when both are
    // present.
    if (!a) return true;
    return a->LastDocNum == b->LastDocNum && a->LastReceiptNum == b->LastReceiptNum &&
           a->LastShiftNum == b->LastShiftNum && a->SaledValue == b->SaledValue && a->CashRegValue == b->CashRegValue;
}

}  // namespace

bool TapePanel::operator==(const TapePanel &other) const {
    if (host != other.host || directory != other.directory || countersFile != other.countersFile ||
        faultFile != other.faultFile || fault.FaultCode != other.fault.FaultCode ||
        fault.FaultMessage != other.fault.FaultMessage || devices.size() != other.devices.size())
        return false;
    for (size_t i = 0; i < devices.size(); ++i) {
        // Devices are paired by position, which works because CountersPanel lists them in
        // ascending order.
        if (devices[i].device != other.devices[i].device || !Equal(devices[i].counters, other.devices[i].counters))
            return false;
    }
    return true;
}

std::vector<PanelDevice> CountersPanel(const std::string &iniText) {
    // A device can have several keys; the set keeps its number once and sorts: LastDocNum7,
    // SaledValue7 and LastDocNum2 give 2, 7.
    std::set<int32_t> numbers;
    for (std::string_view line : SplitIniLines(iniText)) {
        // Section headings are skipped and not remembered, so a key counts whichever section it
        // stands in.
        if (IniSectionName(line)) continue;
        if (auto key = IniKeyName(line)) {
            if (auto number = KeyDevice(*key)) numbers.insert(*number);
        }
    }
    std::vector<PanelDevice> devices;
    for (int32_t number : numbers) devices.push_back({number, ParseCounters(iniText, number)});
    return devices;
}

TapePanel ReadPanel(const std::string &host, const std::string &directory) {
    TapePanel panel;
    panel.host = host;
    panel.directory = directory;
    std::string text;
    platform::TFileStatus read = platform::ReadRegularFile(directory + kCountersFileName, text, kLargestCountersFile);
    // A file over the size limit still counts as present, but its devices stay empty.
    panel.countersFile = read.Ok() || read.Outcome == platform::TFileStatus::Kind::TooLarge;
    if (read.Ok()) panel.devices = CountersPanel(text);
    text.clear();
    // The fault as the driver reads it: the first line, and no more of it.
    read = platform::ReadFirstLine(directory + kFaultFileName, text, kLongestFaultLine);
    panel.faultFile = read.Ok();
    // Without a readable fault file `fault` keeps its defaults, so two such panels do not differ
    // by it.
    if (panel.faultFile) panel.fault = ParseInjectedFault(text);
    return panel;
}

}  // namespace vadrel::console
