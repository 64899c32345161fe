// Calls the driver's exports for script statements, the way a POS host
// does: one callback for every device, host records on the stack, texts in
// the ANSI code page.
#pragma once

#include "loader/driver_loader.h"
#include "script/call_record.h"
#include "script/script.h"

namespace vadrel::console {

class CallRunner {
public:
    explicit CallRunner(const DriverExports &exports) : exports_(exports) {}

    CallRecord Run(const Statement &statement, const CallStatement &call);

    // Whether the console has a device registered, as far as the results of
    // its own init and done calls tell.
    bool AnyDeviceRegistered() const { return !registered_.empty(); }
    const std::vector<int32_t> &RegisteredDevices() const { return registered_; }

private:
    void RunStatus(const CallStatement &call, CallRecord &record);
    void RunLastError(const CallStatement &call, CallRecord &record);
    void RunOptions(const CallStatement &call, CallRecord &record);
    void RunZReport(const CallStatement &call, CallRecord &record);

    DriverExports exports_;
    std::vector<int32_t> registered_;
};

// Decoders for the host records, shared with the tests.
StatusRecord DecodeStatus(const TDeviceStatus &status, uint32_t flags);
std::string LengthPrefixedText(const char *buffer, size_t bufferSize);

}  // namespace vadrel::console
