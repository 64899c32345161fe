// The panel at the top of the tape: the counters of every device in a
// host's counters file, and the fault its fault file sets now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/injected_fault.h"
#include "storage/device_counters.h"

namespace vadrel::console {

struct PanelDevice {
    int32_t device = 0;
    std::optional<TDeviceCounters> counters;  // nothing: a counter is stored negative, the driver refuses it
    // The driver opens a registered device's shift when its receipt number is not 0.
    bool ShiftOpen() const { return counters && counters->LastReceiptNum != 0; }
};

struct TapePanel {
    std::string host;
    std::string directory;  // with its trailing separator
    bool countersFile = false;
    std::vector<PanelDevice> devices;  // by device number
    bool faultFile = false;
    TInjectedFault fault;
    bool operator==(const TapePanel &other) const;
};

// Every device that has a key in the counters file's text, with the counters
// the driver would load for it.
std::vector<PanelDevice> CountersPanel(const std::string &iniText);

// Reads the host directory's counters file and fault file now.
TapePanel ReadPanel(const std::string &host, const std::string &directory);

}  // namespace vadrel::console
