// The twelve exports. Each serialising export runs its body under its own
// entry lock and delivers the body's events after leaving it, before it
// returns. Nothing thrown inside ever reaches the host.
#include <cxxabi.h>

#include <array>

#include "VadrelTesting.h"
#include "driver/device_table.h"
#include "driver/event_queue.h"
#include "driver/last_error.h"
#include "driver/result_codes.h"
#include "diagnostics/call_journal.h"
#include "exports/event_delivery.h"
#include "exports/journaled_call.h"
#include "operations/device_options.h"
#include "operations/device_registration.h"
#include "operations/device_status.h"
#include "operations/fiscal_document.h"
#include "operations/programming.h"
#include "operations/unfiscal_print.h"
#include "platform/platform.h"

namespace vadrel {
namespace {

enum EntryLock : size_t {
    kLockInit,
    kLockDone,
    kLockGetStatus,
    kLockUnfiscalPrint,
    kLockFiscalDocument,
    kLockProgram,
    kLockGetOptions,
    kLockOpenDrawer,
    kLockGetZReportData,
    kEntryLockCount
};

// Rule: one lock per serialising export, held for the body: two bodies of the
// same export never overlap, whatever devices they name. Never held while a
// host callback runs, nor while the delivery lock is awaited. Taken before
// g_tableLock. The locks live as long as the module, so no call can ever take
// one that does not exist.
std::array<platform::RecursiveLock, kEntryLockCount> g_entryLocks;

// Runs a body under its entry lock, then delivers its events. `failure` is
// the result when the body fails unexpectedly (out of memory): 200 for a
// registration, otherwise the code of a request that cannot be loaded.
//
// The events are delivered after the entry lock is left: a callback that
// calls another export while a second thread's callback calls this one would
// otherwise leave each thread waiting for the lock the other holds.
//
// No C++ exception leaves it. A thread that the host ends unwinds through it:
// one cancelled in a pause of the body (the only place the body lets a
// cancellation through, see CancellationHold), with the entry lock given
// back and the body's events dropped, or one ended inside a callback (see
// DeliverEvents).
//
// The call's journal line is written between the two, so that the calls a
// callback makes come after it in the journal.
template <class Body>
int32_t Serialised(EntryLock lock, TJournaledCall &journal, bool returnsResult, int32_t failure, Body &&body) {
    TEventQueue events;
    int32_t result = failure;
    {
        platform::CancellationHold cancellation;
        {
            platform::Hold<platform::RecursiveLock> entry(g_entryLocks[lock]);
            try {
                result = body(events);
            } catch (abi::__forced_unwind &) {
                throw;
            } catch (...) {
                result = failure;
            }
        }
        journal.Finish(returnsResult ? std::optional<int32_t>(result) : std::nullopt, events);
    }
    DeliverEvents(events);
    return result;
}

}  // namespace
}  // namespace vadrel

using namespace vadrel;

// First in every export that may take a lock.
#define VADREL_EXPORT_ENTRY()                              \
    ReleaseAbandonedDeliveries(__builtin_frame_address(0)); \
    platform::BeginDriverCall()

extern "C" {

int32_t VADREL_CALL VadrelInit(int32_t DeviceNumber, const char *Request, TDrvCallback Callback, int32_t) {
    VADREL_EXPORT_ENTRY();
    // A process's first registration reads the journal's switch afresh, as
    // it reads the fault file.
    if (!AnyDeviceRegistered()) RefreshJournalSwitch();
    TJournaledCall journal("VadrelInit", DeviceNumber, false);
    return Serialised(kLockInit, journal, true, kResultInitFailed,
                      [&](TEventQueue &events) { return InitDevice(DeviceNumber, Request, Callback, events); });
}

void VADREL_DONE_CALL VadrelDone(int32_t DeviceNumber) {
    VADREL_EXPORT_ENTRY();
    TJournaledCall journal("VadrelDone", DeviceNumber, false);
    if (!AnyDeviceRegistered()) {
        journal.Finish(std::nullopt);
        return;
    }
    Serialised(kLockDone, journal, false, 0, [&](TEventQueue &) {
        ReleaseDevice(DeviceNumber);
        return 0;
    });
}

int32_t VADREL_CALL VadrelMaxProtocolSupported(void) {
    TJournaledCall journal("VadrelMaxProtocolSupported", std::nullopt, true);
    journal.Finish(1);
    return 1;
}

int32_t VADREL_CALL VadrelGetStatus(int32_t DeviceNumber, TDeviceStatus *Status, uint32_t RequestFlags) {
    VADREL_EXPORT_ENTRY();
    TJournaledCall journal("VadrelGetStatus", DeviceNumber, true);
    return Serialised(kLockGetStatus, journal, true, kResultInvalidXml,
                      [&](TEventQueue &events) { return GetDeviceStatus(DeviceNumber, Status, RequestFlags, events); });
}

int32_t VADREL_CALL VadrelUnfiscalPrint(int32_t DeviceNumber, const char *Request, int32_t) {
    VADREL_EXPORT_ENTRY();
    TJournaledCall journal("VadrelUnfiscalPrint", DeviceNumber, false);
    return Serialised(kLockUnfiscalPrint, journal, true, kResultInvalidXml,
                      [&](TEventQueue &events) { return UnfiscalPrint(DeviceNumber, Request, events); });
}

int32_t VADREL_CALL VadrelFiscalDocument(int32_t DeviceNumber, const char *Request, TDeviceStatus *Status, int32_t) {
    VADREL_EXPORT_ENTRY();
    TJournaledCall journal("VadrelFiscalDocument", DeviceNumber, false);
    return Serialised(kLockFiscalDocument, journal, true, kResultInvalidXml,
                      [&](TEventQueue &events) { return HandleFiscalDocument(DeviceNumber, Request, Status, events); });
}

int32_t VADREL_CALL VadrelProgram(int32_t DeviceNumber, const char *Request) {
    VADREL_EXPORT_ENTRY();
    TJournaledCall journal("VadrelProgram", DeviceNumber, false);
    return Serialised(kLockProgram, journal, true, kResultInvalidXml,
                      [&](TEventQueue &events) { return ProgramDevice(DeviceNumber, Request, events); });
}

int32_t VADREL_CALL VadrelGetOptions(int32_t DeviceNumber, int64_t *Options, char *Description, int32_t DescriptionMax,
                                     char *Version, int32_t VersionMax, char *StatusText, int32_t StatusTextMax) {
    VADREL_EXPORT_ENTRY();
    TJournaledCall journal("VadrelGetOptions", DeviceNumber, true);
    WriteOptionTexts(Description, DescriptionMax, Version, VersionMax, StatusText, StatusTextMax);
    if (!AnyDeviceRegistered()) {
        journal.Finish(kResultDeviceNotReady);
        return kResultDeviceNotReady;
    }
    return Serialised(kLockGetOptions, journal, true, kResultInvalidXml, [&](TEventQueue &events) {
        return GetDeviceOptions(DeviceNumber, Options, StatusText, StatusTextMax, events);
    });
}

int32_t VADREL_CALL VadrelOpenDrawer(int32_t DeviceNumber, int32_t) {
    VADREL_EXPORT_ENTRY();
    TJournaledCall journal("VadrelOpenDrawer", DeviceNumber, false);
    return Serialised(kLockOpenDrawer, journal, true, kResultOk,
                      [&](TEventQueue &events) { return OpenDrawer(DeviceNumber, events); });
}

int32_t VADREL_CALL VadrelCustomerDisplay(int32_t, int32_t, int32_t) {
    TJournaledCall journal("VadrelCustomerDisplay", std::nullopt, true);
    journal.Finish(kResultCustomerDisplay);
    return kResultCustomerDisplay;
}

int32_t VADREL_CALL VadrelGetZReportData(int32_t DeviceNumber, char *Buffer, int32_t *BufferSize) {
    VADREL_EXPORT_ENTRY();
    TJournaledCall journal("VadrelGetZReportData", DeviceNumber, false);
    return Serialised(kLockGetZReportData, journal, true, kResultInvalidXml,
                      [&](TEventQueue &events) { return GetZReportData(DeviceNumber, Buffer, BufferSize, events); });
}

void VADREL_CALL VadrelGetLastLogicError(int32_t DeviceNumber, TLogicError *Error) {
    TJournaledCall journal("VadrelGetLastLogicError", DeviceNumber, true);
    try {
        GetLastLogicError(DeviceNumber, Error);
    } catch (...) {
        // nothing to report through: the record stays as it was
    }
    journal.Finish(std::nullopt);
}

}  // extern "C"
