// What one call of an export gave back: its result, the events that reached
// the callback while it ran, and the records it filled, decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "script/script.h"

namespace vadrel::console {

struct EventRecord {
    int32_t device = 0;
    int32_t kind = 0;
    std::string text;  // UTF-8
};

struct StatusRecord {
    uint32_t flags = 0;  // what the call asked for
    bool general = false;
    bool numbers = false;
    int shiftOpen = 0;
    std::string serial;  // UTF-8
    int64_t shiftNumber = 0;
    int64_t documentNumber = 0;
    int64_t receiptNumber = 0;
    int64_t sales = 0;
    int64_t cash = 0;
};

struct LastErrorRecord {
    bool untouched = false;  // the driver wrote nothing: no device is registered
    int32_t code = 0;
    std::string text;  // UTF-8
};

struct OptionsRecord {
    bool valueWritten = false;
    int64_t value = 0;
    std::string description;  // UTF-8
    std::string version;
    std::string state;
};

struct ZReportRecord {
    bool buffer = false;  // whether a buffer was passed
    int32_t sizeIn = 0;   // the size the call was given
    int32_t sizeOut = 0;  // the size after the call
    bool filled = false;  // the driver wrote into the buffer
    std::string data;     // up to the first NUL, UTF-8
};

struct CallRecord {
    int line = 0;
    std::string source;
    CallStatement call;
    std::optional<int32_t> result;  // none for done and lasterror
    std::vector<EventRecord> events;
    std::optional<StatusRecord> status;
    std::optional<LastErrorRecord> lastError;
    std::optional<OptionsRecord> options;
    std::optional<ZReportRecord> zreport;
    std::optional<std::string> receipt;  // the request as the device would print it
};

}  // namespace vadrel::console
