// What the save-loop host does to each of its devices, step by step, so that
// the kill test can tell which counters a killed host was about to save.
//
// A device registers receipts of its own price until it has 20 documents,
// then prints a Z report, which clears the shift's counters: the values grow
// and shrink in width, so saves go both in place and through a rewrite of the
// whole file.
#pragma once

#include <cstdint>
#include <string>

namespace vadrel::test {

struct SavedCounters {
    int64_t docs = 0;
    int64_t receipts = 0;
    int64_t shift = 0;
    int64_t saled = 0;
    int64_t cash = 0;
    bool operator==(const SavedCounters &) const = default;
};

inline constexpr int64_t kDocumentsPerShift = 20;

inline int64_t PriceOf(int32_t deviceNumber) { return 1 + deviceNumber % 13; }

inline bool NextIsZReport(const SavedCounters &counters) { return counters.docs >= kDocumentsPerShift; }

// The counters after the device's next document.
inline SavedCounters NextCounters(SavedCounters counters, int32_t deviceNumber) {
    if (NextIsZReport(counters)) {
        counters.docs = 0;
        counters.receipts = 0;
        counters.saled = 0;
        counters.shift += 1;
    } else {
        counters.docs += 1;
        counters.receipts += 1;
        counters.saled += PriceOf(deviceNumber);
        counters.cash += PriceOf(deviceNumber);
    }
    return counters;
}

inline std::string NextRequest(const SavedCounters &counters, int32_t deviceNumber) {
    if (NextIsZReport(counters)) return "<D DocType=\"REPORT\"><Report ReportType=\"Z\"/></D>";
    std::string price = std::to_string(PriceOf(deviceNumber));
    return "<D DocType=\"RECEIPT\"><Receipt><Items><Item Value=\"" + price + "\"/></Items><Payments><Payment Value=\"" +
           price + "\"/></Payments></Receipt></D>";
}

// Registration without a port name: no limit on devices per process.
inline const char *kSaveLoopParameters =
    "<Parameters><Parameter Name=\"PortConfiguration\" StringValue=\"Baud=9600\"/>"
    "<Parameter Name=\"PortConfiguration\" StringValue=\"Parity=N\"/></Parameters>";

}  // namespace vadrel::test
