#include "operations/fiscal_document.h"

#include <cstring>
#include <optional>

#include "diagnostics/call_record.h"
#include "diagnostics/exchange_log.h"
#include "driver/device_table.h"
#include "driver/last_error.h"
#include "driver/result_codes.h"
#include "operations/counters_save.h"
#include "operations/device_event.h"
#include "operations/device_request.h"
#include "operations/fiscal_types.h"
#include "operations/fiscal_walk.h"
#include "operations/scenario_file.h"
#include "requests/node_access.h"
#include "storage/counters_file.h"

namespace vadrel {
namespace {

constexpr std::string_view kPrinted = "The fiscal printing has been successfully completed";

const TNode *FirstChildNamed(const TNode *parent, std::string_view name) {
    for (const TNode *child = parent ? parent->FirstChild : nullptr; child; child = child->NextSibling) {
        if (NodeNameIs(*child, name)) return child;
    }
    return nullptr;
}

// Reports the injected fault, or success, in place of the success event.
int32_t FinishPrinting(TEventQueue &events, const TPrintDeviceCfg &device, int32_t result, const TInjectedFault &fault)
    REQUIRES_SHARED(g_tableLock) {
    if (fault.IsSet()) {
        QueueEvent(events, device, kEventError, fault.FaultMessage);
        return fault.FaultCode;
    }
    QueueEvent(events, device, kEventProgress, kPrinted);
    return result;
}

int32_t HandleMoneyDocument(int32_t deviceNumber, size_t index, TFiscalDocType type, const TNode *top,
                            const TInjectedFault &fault, TEventQueue &events) REQUIRES_SHARED(g_tableLock) {
    TPrintDeviceCfg &device = g_deviceTable[index];
    TWalkResult check = WalkFiscalDocument(type, top, false);
    if (check.Result != kResultOk) {
        SetLastLogicError(index, check.Result);
        return check.Result;
    }
    QueueEvent(events, device, kEventFiscalStart, "Start the fiscal printing");
    // Only a cash document's walk counts anything more once printing: any
    // other document's second walk would repeat the check's exactly.
    const TWalkResult printed = type == TFiscalDocType::CashInOut ? WalkFiscalDocument(type, top, true) : check;
    int32_t result = FinishPrinting(events, device, printed.Result, fault);
    if (result != kResultOk) return result;  // the register keeps what it held

    TDeviceCounters counters;
    {
        platform::Hold<platform::PlainLock> state(g_deviceStateLock);
        TDeviceCounters &live = device.Counters;
        live.LastDocNum = AddToCounter(live.LastDocNum, 1);
        if (type == TFiscalDocType::Receipt || type == TFiscalDocType::Invoice) {
            live.LastReceiptNum = AddToCounter(live.LastReceiptNum, 1);
            device.ShiftOpen = 1;
        }
        // Returns and deletions add their total just as sales do.
        live.SaledValue = AddToCounter(live.SaledValue, printed.Total);
        live.CashRegValue = AddToCounter(live.CashRegValue, printed.Total);
        counters = live;
    }
    const bool receipt = type == TFiscalDocType::Receipt || type == TFiscalDocType::Invoice;
    NoteNumbers(counters.LastDocNum, receipt ? std::optional<int64_t>(counters.LastReceiptNum) : std::nullopt);
    TellFailedSave(SaveCounters(deviceNumber, counters), device, events);
    return kResultOk;
}

int32_t HandleSingleStep(int32_t deviceNumber, size_t index, TFiscalDocType type, const TNode *top,
                         const TInjectedFault &fault, TEventQueue &events) REQUIRES_SHARED(g_tableLock) {
    TPrintDeviceCfg &device = g_deviceTable[index];
    std::optional<TReportType> report;
    // A collection's save, told after the document's own events.
    platform::TFileStatus collected;
    if (type == TFiscalDocType::CollectAll) {
        TDeviceCounters counters;
        {
            platform::Hold<platform::PlainLock> state(g_deviceStateLock);
            device.Counters.CashRegValue = 0;
            counters = device.Counters;
        }
        collected = SaveCounters(deviceNumber, counters);
    } else if (type == TFiscalDocType::Report) {
        const TNode *element = FirstChildNamed(top, "Report");
        if (!element) return kResultOk;
        report = ResolveReportType(GetAttrText(*element, "ReportType"));
        if (!report) return kResultOk;
    }

    int32_t result = FinishPrinting(events, device, kResultOk, fault);
    SetLastLogicError(index, result);
    TellFailedSave(collected, device, events);
    if (result != kResultOk) return result;

    std::optional<TDeviceCounters> toSave;
    TDeviceCounters after;
    {
        platform::Hold<platform::PlainLock> state(g_deviceStateLock);
        TDeviceCounters &live = device.Counters;
        live.LastDocNum = AddToCounter(live.LastDocNum, 1);
        if (report == TReportType::Z) {
            live.LastDocNum = 0;
            live.LastReceiptNum = 0;
            live.SaledValue = 0;
            if (live.LastShiftNum < INT32_MAX) ++live.LastShiftNum;
            device.ShiftOpen = 0;
            toSave = live;
        }
        after = live;
    }
    NoteNumbers(after.LastDocNum, report == TReportType::Z ? std::optional<int64_t>(after.LastReceiptNum) : std::nullopt);
    if (toSave) TellFailedSave(SaveCounters(deviceNumber, *toSave), device, events);
    return kResultOk;
}

// The document's own handling. A rule's fail acts as the fault file would
// for this one call; the fault file wins when it is set.
int32_t HandleDocument(int32_t deviceNumber, size_t index, TFiscalDocType type, const TNode *top,
                       const std::optional<TInjectedFault> &scenarioFail, TEventQueue &events)
    REQUIRES_SHARED(g_tableLock) {
    const TInjectedFault &fault = !g_injectedFault.IsSet() && scenarioFail ? *scenarioFail : g_injectedFault;
    return IsMoneyDocument(type) ? HandleMoneyDocument(deviceNumber, index, type, top, fault, events)
                                 : HandleSingleStep(deviceNumber, index, type, top, fault, events);
}

// The call as the scenario's rules select it: its document type and, for a
// report, the report type.
TScenarioCall ScenarioCallOf(int32_t boundNumber, TFiscalDocType type, const TNode *top) {
    TScenarioCall call{TScenarioExport::Fiscal, boundNumber, type, std::nullopt};
    if (type == TFiscalDocType::Report) {
        if (const TNode *element = FirstChildNamed(top, "Report"))
            call.ReportType = ResolveReportType(GetAttrText(*element, "ReportType"));
    }
    return call;
}

}  // namespace

int32_t HandleFiscalDocument(int32_t deviceNumber, const char *request, TDeviceStatus *status, TEventQueue &events) {
    if (status) std::memset(status, 0, sizeof(TDeviceStatus));
    std::unique_ptr<TRequestDocument> document;
    const TNode *top = nullptr;
    TFiscalDocType type;
    TScenarioVerdict scenario;
    {
        platform::HoldShared table(g_tableLock);
        if (g_deviceTable.empty()) return kResultDeviceNotReady;
        size_t index = FindDeviceIndex(deviceNumber);

        document = LoadDeviceRequest(request, index, events);
        if (!document) return kResultInvalidXml;
        top = GetRootElement(*document);
        type = ResolveDocType(top ? GetAttrText(*top, "DocType") : std::string_view{});
        scenario =
            ConsultScenario(ScenarioCallOf(g_deviceTable[index].DeviceNumber, type, top), g_injectedFault.IsSet());
        // A log that cannot be written never stops the operation.
        (void)WriteExchangeLog("VadrelFiscalDocument", *document, scenario.LogBlock);
        if (!scenario.DelayMs) return HandleDocument(deviceNumber, index, type, top, scenario.Fail, events);
    }
    // A rule's delay: the call waits before the document is handled, without
    // the table lock, and then goes on as a call made at that moment.
    platform::SleepMilliseconds(*scenario.DelayMs);
    platform::HoldShared table(g_tableLock);
    if (g_deviceTable.empty()) return kResultDeviceNotReady;
    return HandleDocument(deviceNumber, FindDeviceIndex(deviceNumber), type, top, scenario.Fail, events);
}

}  // namespace vadrel
