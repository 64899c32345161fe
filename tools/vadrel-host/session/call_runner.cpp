/*
 * Carries out one call statement against the driver's exports and records what came back. Run
 * starts an event capture, makes the call and returns a CallRecord with the result, the events and
 * whatever else the call delivers. Buffers that the driver may fill are pre-set with kUntouched,
 * and the helpers compare against it or pass the raw fields on. The capture goes through the
 * global g_events, so calls must not overlap; registered_ follows which devices successful init
 * calls have added and done calls have released.
 */
#include "session/call_runner.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace vadrel::console {
namespace {

// Host records are filled with this byte before each call, so that what the
// driver left untouched can be told from what it wrote.
constexpr unsigned char kUntouched = 0xA5;

// The events of the running call. The driver calls back on the calling
// thread before the export returns, and the console makes one call at a time.
std::vector<EventRecord> *g_events = nullptr;

void VADREL_CALL OnDriverEvent(void * /*instance*/, int32_t device, int32_t /*five*/, int32_t /*one*/,
                               TDrvEvent *event) {
    if (!g_events || !event) return;
    EventRecord record;
    record.device = device;
    record.kind = event->Kind;
    // Converted at once into a string of the record's own, so nothing depends on the driver's
    // buffer after the callback returns.
    record.text = event->MessageText ? platform::AnsiToUtf8(event->MessageText) : std::string();
    g_events->push_back(std::move(record));
}

// Points g_events at one record for as long as the call runs; the destructor clears it so that no
// pointer to a finished record stays behind. Copying is barred because a second destructor would
// end the capture early.
class EventCapture {
public:
    explicit EventCapture(std::vector<EventRecord> &events) { g_events = &events; }
    ~EventCapture() { g_events = nullptr; }
    EventCapture(const EventCapture &) = delete;
    EventCapture &operator=(const EventCapture &) = delete;
};

}  // namespace

std::string LengthPrefixedText(const char *buffer, size_t bufferSize) {
    if (bufferSize == 0) return {};
    // The first byte is the length, so 3 followed by abcd gives abc. It is capped at the bytes
    // behind it, which keeps a wrong length from reading past the buffer.
    size_t length = std::min<size_t>(static_cast<unsigned char>(buffer[0]), bufferSize - 1);
    return platform::AnsiToUtf8(std::string_view(buffer + 1, length));
}

StatusRecord DecodeStatus(const TDeviceStatus &status, uint32_t flags) {
    StatusRecord record;
    record.flags = flags;
    record.general = (flags & VADREL_STATUS_GENERAL_MASK) != 0;
    record.numbers = (flags & VADREL_STATUS_DOC_NUMBERS) != 0;
    record.shiftOpen = status.ShiftOpen;
    // If the driver wrote no SerialLength it still holds the fill pattern, so the length is capped
    // at the array.
    size_t serialLength = std::min<size_t>(status.SerialLength, sizeof status.Serial);
    record.serial = platform::AnsiToUtf8(std::string_view(status.Serial, serialLength));
    record.shiftNumber = status.LastShiftNum;
    record.documentNumber = status.LastDocNum;
    record.receiptNumber = status.LastReceiptNum;
    record.sales = status.SaledValue;
    record.cash = status.CashRegValue;
    return record;
}

CallRecord CallRunner::Run(const Statement &statement, const CallStatement &call) {
    CallRecord record;
    record.line = statement.line;
    record.source = statement.source;
    record.call = call;
    EventCapture capture(record.events);
    const char *request = call.request.text.c_str();
    switch (call.kind) {
    case CallKind::Init:
        record.result = exports_.init(call.device, request, OnDriverEvent, 0);
        if (*record.result == 0) registered_.push_back(call.device);
        break;
    case CallKind::Done: {
        exports_.done(call.device);
        // The driver releases the first device with that number, if any.
        auto found = std::find(registered_.begin(), registered_.end(), call.device);
        // One entry goes per done: after two successful init calls for device 1, one done leaves
        // one entry.
        if (found != registered_.end()) registered_.erase(found);
        break;
    }
    case CallKind::Fiscal: {
        TDeviceStatus status;
        std::memset(&status, kUntouched, sizeof status);
        record.result = exports_.fiscalDocument(call.device, request, &status, 0);
        // This call takes no flags, so the record is decoded as if both groups had been asked for.
        record.status = DecodeStatus(status, VADREL_STATUS_GENERAL_MASK | VADREL_STATUS_DOC_NUMBERS);
        break;
    }
    case CallKind::Unfiscal:
        record.result = exports_.unfiscalPrint(call.device, request, 0);
        break;
    case CallKind::Program:
        record.result = exports_.program(call.device, request);
        break;
    case CallKind::Status:
        RunStatus(call, record);
        break;
    case CallKind::LastError:
        RunLastError(call, record);
        break;
    case CallKind::Options:
        RunOptions(call, record);
        break;
    case CallKind::ZReport:
        RunZReport(call, record);
        break;
    case CallKind::Drawer:
        record.result = exports_.openDrawer(call.device, 0);
        break;
    case CallKind::Display:
        record.result = exports_.customerDisplay(0, 0, 0);
        break;
    case CallKind::Protocol:
        record.result = exports_.maxProtocolSupported();
        break;
    }
    return record;
}

void CallRunner::RunStatus(const CallStatement &call, CallRecord &record) {
    TDeviceStatus status;
    std::memset(&status, kUntouched, sizeof status);
    record.result = exports_.getStatus(call.device, &status, call.flags);
    record.status = DecodeStatus(status, call.flags);
}

void CallRunner::RunLastError(const CallStatement &call, CallRecord &record) {
    TLogicError error;
    std::memset(&error, kUntouched, sizeof error);
    exports_.getLastLogicError(call.device, &error);
    LastErrorRecord decoded;
    unsigned char pattern[5];
    std::memset(pattern, kUntouched, sizeof pattern);
    // Bytes 4 to 8 are written on every call that finds a device.
    decoded.untouched = std::memcmp(reinterpret_cast<const unsigned char *>(&error) + 4, pattern, 5) == 0;
    if (!decoded.untouched) {
        decoded.code = error.ErrorCode;
        decoded.text = platform::AnsiToUtf8(std::string_view(error.ErrorText, error.ErrorTextLength));
    }
    record.lastError = decoded;
}

void CallRunner::RunOptions(const CallStatement &call, CallRecord &record) {
    constexpr int32_t kMax = 255;
    // Each buffer holds one byte more than the size given to the driver: 256 bytes, a length byte
    // and up to 255 of text.
    char description[kMax + 1];
    char version[kMax + 1];
    char state[kMax + 1];
    for (char *buffer : {description, version, state}) std::memset(buffer, kUntouched, kMax + 1);
    int64_t value;
    std::memset(&value, kUntouched, sizeof value);
    // The fill pattern read as a number; a value that still equals it counts as not written and is
    // reported as 0.
    int64_t untouchedValue = value;
    record.result = exports_.getOptions(call.device, &value, description, kMax, version, kMax, state, kMax);
    OptionsRecord decoded;
    decoded.valueWritten = value != untouchedValue;
    decoded.value = decoded.valueWritten ? value : 0;
    decoded.description = LengthPrefixedText(description, sizeof description);
    decoded.version = LengthPrefixedText(version, sizeof version);
    decoded.state = LengthPrefixedText(state, sizeof state);
    record.options = decoded;
}

void CallRunner::RunZReport(const CallStatement &call, CallRecord &record) {
    // Without a size the console offers a buffer that any Z-report fits,
    // so one call fetches the data; with a size it passes exactly that much,
    // and none at all for a size of 0 or less.
    int32_t size = call.hasSize ? call.size : 4096;
    // A size of 100 gives 100 fill bytes; 0 or -5 gives an empty vector, for which the driver is
    // handed a null pointer along with the size as it stands.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 0, static_cast<char>(kUntouched));
    ZReportRecord decoded;
    decoded.buffer = !buffer.empty();
    decoded.sizeIn = size;
    // A copy, because the driver may change it: sizeIn keeps what was offered and sizeOut what the
    // driver left there.
    int32_t inOut = size;
    record.result = exports_.getZReportData(call.device, buffer.empty() ? nullptr : buffer.data(), &inOut);
    decoded.sizeOut = inOut;
    decoded.filled =
        std::any_of(buffer.begin(), buffer.end(), [](char c) { return static_cast<unsigned char>(c) != kUntouched; });
    if (decoded.filled) {
        // The data ends at the first NUL, or at the end of the buffer when there is none, so a
        // report that fills it exactly is still read within bounds.
        auto end = std::find(buffer.begin(), buffer.end(), '\0');
        decoded.data = platform::AnsiToUtf8(std::string_view(buffer.data(), static_cast<size_t>(end - buffer.begin())));
    }
    record.zreport = decoded;
}

}  // namespace vadrel::console
