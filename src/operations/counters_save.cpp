#include "operations/counters_save.h"

#include "diagnostics/exchange_log.h"
#include "host_directory/host_directory.h"
#include "operations/device_event.h"
#include "storage/counters_file.h"

namespace vadrel {
namespace {

// Appends one "Counters" block: the heading, the text, an empty line. A log
// that cannot be written stops nothing; the host has the event.
void AppendCountersBlock(const std::string &text) {
    std::string block = ComposeExchangeLogHeading("Counters");
    block.append(text);
    block.append("\r\n\r\n");
    (void)AppendExchangeLog(block);
}

}  // namespace

std::string FailedSaveText(const platform::TFileStatus &status) {
    return "The counters could not be saved: " + platform::DescribeFileStatus(status);
}

void NoteUnflushedSave() noexcept {
    try {
        const std::optional<platform::TFileStatus> unflushed = TakeUnflushedReplacement();
        if (!unflushed) return;
        AppendCountersBlock("The counters were saved, but their directory could not be flushed to the disk: " +
                            platform::DescribeFileStatus(*unflushed) +
                            "\r\nThe new file is in place. Until the system writes the directory, a power cut may "
                            "bring back the file before it. Later saves that meet the same are not noted until "
                            "the directory is flushed again.");
    } catch (...) {
        // Out of memory: the counters are saved all the same.
    }
}

void TellFailedSave(const platform::TFileStatus &status, const TPrintDeviceCfg &device, TEventQueue &events) noexcept {
    NoteUnflushedSave();
    if (status.Ok()) return;
    try {
        const std::string text = FailedSaveText(status);
        QueueEvent(events, device, kEventError, text);
        AppendCountersBlock(text);
    } catch (...) {
        // Out of memory: the counters are still in the device record.
    }
}

void SaveCountersAtRelease(int32_t deviceNumber, const TDeviceCounters &counters, TCountersSaver save) noexcept {
    try {
        const bool first = save(deviceNumber, counters).Ok();
        NoteUnflushedSave();
        if (first) return;
        // A failure that came and went (another host's rewrite, a lock
        // held a moment too long) does not lose the shift: the second try
        // reads the file afresh.
        const platform::TFileStatus second = save(deviceNumber, counters);
        NoteUnflushedSave();
        if (second.Ok()) return;
        std::string lost;
        ApplyCounters(lost, deviceNumber, counters);
        while (!lost.empty() && (lost.back() == '\n' || lost.back() == '\r')) lost.pop_back();
        AppendCountersBlock(FailedSaveText(second) + "\r\nDevice " + std::to_string(deviceNumber) +
                            " was released, and these counters of it are lost:\r\n" + lost);
    } catch (...) {
        // Out of memory: nothing more can be done for them.
    }
}

}  // namespace vadrel
