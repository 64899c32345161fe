// The counters file "VadrelTestingDrv.ini" in the host's directory: five
// counters per device, keyed by the field name and the DeviceNumber.
//
//   [Counters Configuration]   LastDocNumN, LastReceiptNumN, LastShiftNumN
//   [Money Counters]           SaledValueN, CashRegValueN
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "storage/device_counters.h"

namespace vadrel {

// Reads the device's counters; each missing or unreadable value is 0, and
// all five are 0 when there is no file (or no regular file) to hold them.
// Nothing when one of the four unsigned counters is stored negative, or when
// the file's lock cannot be taken or the file cannot be read.
std::optional<TDeviceCounters> LoadCounters(int32_t deviceNumber);
std::optional<TDeviceCounters> ParseCounters(const std::string &iniText, int32_t deviceNumber);

// Writes all five counters under the keys of `deviceNumber`: in place when
// the values keep their width, otherwise in one atomic replacement of the
// file. A file that cannot be written is left alone, and the status says
// why; the counters then stay in the device record until the next save.
platform::TFileStatus SaveCounters(int32_t deviceNumber, const TDeviceCounters &counters);
// A save that replaced the file, but whose directory could not be flushed
// after the rename: the save went through and the file reads back, but a
// power cut may still bring back the file before it. Given once for a run of
// such saves, and again only after a replacement whose directory was flushed.
std::optional<platform::TFileStatus> TakeUnflushedReplacement();
// The same change applied to the file's text; exposed for tests.
void ApplyCounters(std::string &iniText, int32_t deviceNumber, const TDeviceCounters &counters);

}  // namespace vadrel
