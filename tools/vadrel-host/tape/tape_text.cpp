// The tape as text: the panel, then every slip in log order.
#include "host_directory/host_directory.h"
#include "platform/platform.h"
#include "tape/tape_sink.h"

namespace vadrel::console {

std::string PanelDeviceLine(const PanelDevice &device) {
    std::string line = "  device " + std::to_string(device.device);
    if (!device.counters) return line + "  counters stored negative: the driver refuses to register it";
    const TDeviceCounters &c = *device.counters;
    line += "  shift " + std::to_string(c.LastShiftNum) + (device.ShiftOpen() ? " open" : " closed");
    line += "  document " + std::to_string(c.LastDocNum) + "  receipt " + std::to_string(c.LastReceiptNum);
    line += "  sales " + std::to_string(c.SaledValue) + "  cash " + std::to_string(c.CashRegValue);
    return line;
}

std::string FaultLine(const TapePanel &panel) {
    if (panel.fault.IsSet()) {
        return "fault     " + std::to_string(panel.fault.FaultCode) + " " +
               platform::AnsiToUtf8(panel.fault.FaultMessage) + "  (" + kFaultFileName +
               ": every non-fiscal printout and fiscal document fails with it)";
    }
    if (panel.faultFile) return std::string("fault     none: the first line of ") + kFaultFileName + " sets none";
    return "fault     none";
}

void TapeTextSink::Panel(const TapePanel &panel) {
    out_ << "counters  " << panel.host << "  (" << panel.directory << kCountersFileName << ")\n";
    if (!panel.countersFile) {
        out_ << "  no counters file yet\n";
    } else if (panel.devices.empty()) {
        out_ << "  no device in the file\n";
    }
    for (const PanelDevice &device : panel.devices) out_ << PanelDeviceLine(device) << "\n";
    out_ << FaultLine(panel) << "\n\n";
}

std::string EntryHeading(uint64_t number, const TapeEntry &entry, const std::string &hostLabel) {
    std::string heading = "#" + std::to_string(number) + "  " + entry.entryPoint;
    if (entry.line && entry.kind != TapeEntry::Kind::Call && entry.kind != TapeEntry::Kind::LoadFailure)
        heading += "  line " + std::to_string(entry.line);
    heading += hostLabel;
    if (entry.call) {
        std::string facts = CallFacts(*entry.call);
        if (!facts.empty()) heading += "  " + facts;
    }
    std::string word = entry.OutcomeWord();
    if (!word.empty()) heading += "  " + word;
    std::string details = CallDetails(entry);
    if (!details.empty()) heading += "  (" + details + ")";
    return heading;
}

namespace {

// Each line of `text` indented like a summary.
void Indented(std::ostream &out, std::string_view text) {
    size_t start = 0;
    for (size_t stop; (stop = text.find('\n', start)) != std::string::npos; start = stop + 1)
        out << "    " << text.substr(start, stop - start) << "\n";
    out << "    " << text.substr(start) << "\n";
}

}  // namespace

void TapeTextSink::Entry(uint64_t number, const TapeEntry &entry) {
    std::string host = labelHosts_ ? "  [" + entry.host + "]" : "";
    if (entry.kind == TapeEntry::Kind::Problem) {
        out_ << "!!  " << BlockName(entry) << host << ": " << entry.problem << "\n\n";
        return;
    }
    out_ << EntryHeading(number, entry, host) << "\n";
    switch (entry.kind) {
    case TapeEntry::Kind::Slip:
        out_ << entry.slip.text;
        break;
    case TapeEntry::Kind::Call:
        // One line: the heading says it all.
        break;
    case TapeEntry::Kind::LoadFailure: {
        const JournalLoadFailure &failure = *entry.call->loadFailure;
        Indented(out_, "not loaded (" + std::to_string(failure.size) + " bytes): " + failure.reason);
        Indented(out_, failure.request);
        break;
    }
    default:
        Indented(out_, entry.summary);
    }
    for (const auto &[name, lines] : entry.notes) Indented(out_, name + ": " + lines);
    out_ << "\n";
}

void TapeTextSink::Note(const std::string &host, const std::string &message) {
    out_ << "--  " << (labelHosts_ ? "[" + host + "] " : "") << message << "\n\n";
}

}  // namespace vadrel::console
