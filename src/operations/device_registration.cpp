#include "operations/device_registration.h"

#include <cxxabi.h>

#include <string>

#include "diagnostics/call_record.h"
#include "diagnostics/exchange_log.h"
#include "diagnostics/injected_fault.h"
#include "driver/device_table.h"
#include "driver/result_codes.h"
#include "operations/counters_save.h"
#include "operations/scenario_file.h"
#include "platform/platform.h"
#include "requests/integer_text.h"
#include "requests/node_access.h"
#include "storage/counters_file.h"

namespace vadrel {
namespace {

// The component-services initialisations that registrations made on this
// thread and that no release has undone yet. A release undoes one of them,
// and only on a thread that made one: a host thread that set up its own
// component services and releases a device registered on another thread
// keeps them as it set them up.
thread_local unsigned t_componentServicesOwed = 0;

enum class ParameterCheck { Ok, Duplicate, Invalid };

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A PORTCONFIGURATION value, already upper-cased without blanks: the text
// after the first "BAUD=" (its first character and the digits that follow)
// must be an integer.
bool BaudIsValid(const std::string &value) {
    size_t at = value.find("BAUD=");
    if (at == std::string::npos) return true;
    size_t begin = at + 5;
    if (begin >= value.size()) return false;
    size_t end = begin + 1;
    while (end < value.size() && IsDigit(value[end])) ++end;
    return ParseInteger32(std::string_view(value).substr(begin, end - begin)).has_value();
}

// Reads the parameters into the new entry (the last one of the table).
ParameterCheck ReadParameters(const TNode *root, TPrintDeviceCfg &entry, int &recognised) REQUIRES(g_tableLock) {
    for (const TNode *child = root ? root->FirstChild : nullptr; child; child = child->NextSibling) {
        std::string name = UpperAscii(GetAttrText(*child, "Name"));
        RemoveSpaces(name);
        if (name == "PORTNAME") {
            ++recognised;
            std::string_view value = GetAttrText(*child, "StringValue");
            if (value.size() < 4 || !IsDigit(value[3])) return ParameterCheck::Invalid;
            entry.PortNumber = value[3] - '0';
            for (const TPrintDeviceCfg &other : g_deviceTable) {
                if (&other == &entry) continue;
                if (other.PortNumber == entry.PortNumber || other.DeviceNumber == entry.DeviceNumber)
                    return ParameterCheck::Duplicate;
            }
        } else if (name == "PORTCONFIGURATION") {
            ++recognised;
            std::string value = UpperAscii(GetAttrText(*child, "StringValue"));
            RemoveSpaces(value);
            if (!BaudIsValid(value)) return ParameterCheck::Invalid;
        }
    }
    return ParameterCheck::Ok;
}

// `document` is the loaded and logged request; none when it could not be loaded.
int32_t Register(int32_t deviceNumber, const TRequestDocument *document, TDrvCallback callback, TEventQueue &events)
    REQUIRES(g_tableLock) {
    if (g_deviceTable.empty()) {
        g_injectedFault = LoadInjectedFault();
        NoteFaultRead(g_injectedFault.FaultCode, g_injectedFault.FaultMessage);
    }
    if (!document) return kResultBadParameters;

    g_deviceTable.emplace_back();
    TPrintDeviceCfg &entry = g_deviceTable.back();
    entry.Callback = callback;
    entry.DeviceNumber = deviceNumber;
    events.Queue(callback, deviceNumber, kEventInitializing, "Driver initializing");

    int32_t result = kResultOk;
    int recognised = 0;
    std::optional<TDeviceCounters> counters;
    ParameterCheck check = ReadParameters(GetRootElement(*document), entry, recognised);
    if (check == ParameterCheck::Duplicate) {
        result = kResultDuplicateDevice;
    } else if (check == ParameterCheck::Invalid) {
        result = kResultInitFailed;
    } else if (recognised < 2) {
        events.Queue(callback, deviceNumber, kEventError, "Invalid XML parameters");
        result = kResultBadParameters;
    } else if (!(counters = LoadCounters(deviceNumber))) {
        result = kResultInitFailed;
    }
    if (result == kResultInitFailed) events.Queue(callback, deviceNumber, kEventError, "Driver initializing error");
    if (result != kResultOk) {
        g_deviceTable.pop_back();
        return result;
    }

    {
        platform::Hold<platform::PlainLock> state(g_deviceStateLock);
        entry.LastErrorCode = 0;
        entry.LastErrorText.clear();
        entry.Counters = *counters;
        entry.ShiftOpen = counters->LastReceiptNum != 0 ? 1 : 0;
    }
    events.Queue(callback, deviceNumber, kEventInitialized, "Driver successfully initialized");
    return kResultOk;
}

}  // namespace

int32_t InitDevice(int32_t deviceNumber, const char *request, TDrvCallback callback, TEventQueue &events) {
    // The component services stay initialised on this thread while the
    // device is registered; a release on this thread balances them.
    bool balanced = platform::BeginComponentServices();
    int32_t result = kResultInitFailed;
    bool registered = false;
    try {
        // The request is loaded and logged before the table is locked, so
        // that a scenario's delay waits with no lock but the entry lock.
        std::string whyNot;
        std::unique_ptr<TRequestDocument> document =
            LoadRequestDocument(request, CurrentCallRecord() ? &whyNot : nullptr);
        TScenarioVerdict scenario;
        if (!document) NoteLoadFailure(whyNot, request);
        if (document) {
            scenario = ConsultScenario({TScenarioExport::Init, deviceNumber, {}, {}});
            // A log that cannot be written never stops the operation.
            (void)WriteExchangeLog("VadrelInit", *document, scenario.LogBlock);
        }
        if (scenario.DelayMs) platform::SleepMilliseconds(*scenario.DelayMs);
        if (scenario.Fail) {
            // Failed by a rule: no device is registered.
            events.Queue(callback, deviceNumber, kEventError, scenario.Fail->FaultMessage);
            result = scenario.Fail->FaultCode;
        } else {
            platform::HoldExclusive table(g_tableLock);
            size_t before = g_deviceTable.size();
            try {
                result = Register(deviceNumber, document.get(), callback, events);
                registered = result == kResultOk;
            } catch (...) {
                // Out of memory part-way: the table is left as it was found.
                if (g_deviceTable.size() > before) g_deviceTable.pop_back();
                throw;
            }
        }
    } catch (abi::__forced_unwind &) {
        // The host cancelled the thread in the scenario's delay: nothing was
        // registered, and the thread unwinds on to its end.
        if (balanced) platform::EndComponentServices();
        throw;
    } catch (...) {
        events.Queue(callback, deviceNumber, kEventError, "Driver initializing error");
        result = kResultInitFailed;
        registered = false;
    }
    if (!registered && balanced) platform::EndComponentServices();
    if (registered && balanced) ++t_componentServicesOwed;
    return result;
}

namespace {

// Saves the device's counters and removes it; false when no device has the
// number.
bool RemoveDevice(int32_t deviceNumber) {
    platform::HoldExclusive table(g_tableLock);
    for (size_t i = 0; i < g_deviceTable.size(); ++i) {
        if (g_deviceTable[i].DeviceNumber != deviceNumber) continue;
        TDeviceCounters counters;
        {
            platform::Hold<platform::PlainLock> state(g_deviceStateLock);
            counters = g_deviceTable[i].Counters;
        }
        SaveCountersAtRelease(deviceNumber, counters, SaveCounters);
        g_deviceTable.erase(g_deviceTable.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }
    return false;
}

}  // namespace

void ReleaseDevice(int32_t deviceNumber) {
    // The component services are undone after the table lock is left: their
    // end may run host code on this thread (it may pump the thread's
    // messages), and a call of an export from there would wait for the lock
    // its own thread holds.
    if (RemoveDevice(deviceNumber) && t_componentServicesOwed > 0) {
        --t_componentServicesOwed;
        platform::EndComponentServices();
    }
}

}  // namespace vadrel
