// Saving a device's counters from an operation, and telling of a save that
// fails. The operation still succeeds: its document was made, and a host
// that saw an error would make it again and count it twice. The counters
// stay in the device record, and the next save writes them.
#pragma once

#include <cstdint>
#include <string>

#include "driver/device_table.h"
#include "driver/event_queue.h"
#include "platform/platform.h"
#include "storage/device_counters.h"

namespace vadrel {

// "The counters could not be saved: " and the reason: the file, and the
// operating system's text for its error.
std::string FailedSaveText(const platform::TFileStatus &status);

// For a save that failed: queues an error event with FailedSaveText for the
// device and appends a "Counters" block saying the same to the exchange log.
// A save that went through is not a failure, even when the directory could
// not be flushed after the file was replaced: that gets no event, only
// NoteUnflushedSave. Throws nothing: out of memory, the report is dropped.
void TellFailedSave(const platform::TFileStatus &status, const TPrintDeviceCfg &device, TEventQueue &events) noexcept
    REQUIRES_SHARED(g_tableLock);

// Appends a "Counters" block when a save replaced the counters file but its
// directory could not be flushed after the rename (once for a run of such
// saves, see TakeUnflushedReplacement): the counters were saved, and only a
// power cut may still undo that. Throws nothing.
void NoteUnflushedSave() noexcept;

// The save at a device's release, its counters' last chance: a save that
// fails is tried once more, and when that fails too, a "Counters" block in
// the exchange log says why and holds the counters that are lost, as the
// counters file's lines. `save` is the save itself; tests pass their own.
using TCountersSaver = platform::TFileStatus (*)(int32_t deviceNumber, const TDeviceCounters &counters);
void SaveCountersAtRelease(int32_t deviceNumber, const TDeviceCounters &counters, TCountersSaver save) noexcept;

}  // namespace vadrel
