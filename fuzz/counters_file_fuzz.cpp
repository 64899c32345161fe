// The counters file reader and writer on any text. Reading never fails and
// reads what the INI reader reads, duplicated sections and keys included; a
// save followed by a read gives back exactly what was saved, without changing
// what another device reads; saving the same counters again changes nothing;
// on text whose lines all end in CR LF a save makes what the INI writer
// makes; an index brought up to date by the save reads as one built afresh,
// and so does an index that takes the text again after another writer
// changed a byte of it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "requests/integer_text.h"
#include "storage/counters_file.h"
#include "storage/counters_index.h"
#include "storage/ini_file.h"
#include "fuzz_check.h"

using namespace vadrel;

namespace {

bool Same(const std::optional<TDeviceCounters> &a, const std::optional<TDeviceCounters> &b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->LastDocNum == b->LastDocNum && a->LastReceiptNum == b->LastReceiptNum &&
           a->LastShiftNum == b->LastShiftNum && a->SaledValue == b->SaledValue && a->CashRegValue == b->CashRegValue;
}

// Takes the next four bytes of the input as a number.
uint32_t Take(const uint8_t *&data, size_t &size) {
    uint32_t value = 0;
    size_t n = size < 4 ? size : 4;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

constexpr std::pair<const char *, const char *> kKeys[5] = {{"Counters Configuration", "LastDocNum"},
                                                            {"Counters Configuration", "LastReceiptNum"},
                                                            {"Counters Configuration", "LastShiftNum"},
                                                            {"Money Counters", "SaledValue"},
                                                            {"Money Counters", "CashRegValue"}};

// The device's counters as the INI reader reads them, key by key.
std::optional<TDeviceCounters> ReaderCounters(const std::string &text, int32_t device) {
    int32_t stored[5] = {};
    for (size_t k = 0; k < 5; ++k) {
        auto value = ReadIniValue(text, kKeys[k].first, kKeys[k].second + std::to_string(device));
        stored[k] = value ? ParseInteger32(*value).value_or(0) : 0;
    }
    if (stored[0] < 0 || stored[1] < 0 || stored[3] < 0 || stored[4] < 0) return std::nullopt;
    return TDeviceCounters{static_cast<uint32_t>(stored[0]), static_cast<uint32_t>(stored[1]), stored[2],
                           static_cast<uint32_t>(stored[3]), static_cast<uint32_t>(stored[4])};
}

bool AllLinesEndInCrLf(const std::string &text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    return text.empty() || text.back() == '\n';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Two device numbers that differ, the counters to save, then the file.
    const int32_t device = static_cast<int32_t>(Take(data, size)) % 100000;
    const int32_t other = device + 1 + static_cast<int32_t>(Take(data, size) % 1000);
    TDeviceCounters counters;
    counters.LastDocNum = Take(data, size) & 0x7FFFFFFF;
    counters.LastReceiptNum = Take(data, size) & 0x7FFFFFFF;
    counters.LastShiftNum = static_cast<int32_t>(Take(data, size));
    counters.SaledValue = Take(data, size) & 0x7FFFFFFF;
    counters.CashRegValue = Take(data, size) & 0x7FFFFFFF;
    std::string text(reinterpret_cast<const char *>(data), size);

    if (!text.empty()) {
        // The byte at one place becomes the byte of another place, both
        // drawn from the counters so that the seed files read as before.
        const uint32_t change = counters.SaledValue * 2654435761u ^ counters.CashRegValue;
        std::string changed = text;
        changed[change % text.size()] = text[(change >> 16) % text.size()];
        TCountersIndex refreshed, fresh;
        refreshed.Assign(text);
        fresh.Assign(changed);
        FUZZ_REQUIRE(refreshed.Refresh([&changed](size_t offset, size_t length, std::string &piece) {
            piece.assign(changed, offset, length);
            return true;
        }) != TCountersIndex::TRefreshed::Failed);
        FUZZ_REQUIRE(refreshed.Text() == changed);
        for (int32_t which : {device, other}) {
            FUZZ_REQUIRE(Same(refreshed.Read(which), fresh.Read(which)));
            const TCountersPlan a = refreshed.Plan(which, StoredValues(counters));
            const TCountersPlan b = fresh.Plan(which, StoredValues(counters));
            FUZZ_REQUIRE(a.Edits.size() == b.Edits.size());
            for (size_t i = 0; i < a.Edits.size(); ++i)
                FUZZ_REQUIRE(a.Edits[i].Offset == b.Edits[i].Offset && a.Edits[i].Length == b.Edits[i].Length &&
                             a.Edits[i].Text == b.Edits[i].Text && a.Edits[i].CheckFrom == b.Edits[i].CheckFrom);
        }
    }

    FUZZ_REQUIRE(Same(ParseCounters(text, device), ReaderCounters(text, device)));
    const std::optional<TDeviceCounters> otherBefore = ParseCounters(text, other);
    FUZZ_REQUIRE(Same(otherBefore, ReaderCounters(text, other)));

    // The writer's result for the same save, where the line ends agree.
    std::string written;
    if (AllLinesEndInCrLf(text)) {
        written = text;
        const TStoredValues values = StoredValues(counters);
        std::string keys[5];
        TIniAssignment assignments[5];
        for (size_t k = 0; k < 5; ++k) {
            keys[k] = kKeys[k].second + std::to_string(device);
            assignments[k] = TIniAssignment{kKeys[k].first, keys[k], values[k]};
        }
        WriteIniValues(written, assignments);
    }

    TCountersIndex index;
    index.Assign(text);
    index.Apply(device, index.Plan(device, StoredValues(counters)));
    ApplyCounters(text, device, counters);
    FUZZ_REQUIRE(index.Text() == text);
    if (!written.empty()) FUZZ_REQUIRE(text == written);
    FUZZ_REQUIRE(Same(ParseCounters(text, device), counters));
    FUZZ_REQUIRE(Same(ReaderCounters(text, device), counters));
    FUZZ_REQUIRE(Same(ParseCounters(text, other), otherBefore));
    FUZZ_REQUIRE(Same(index.Read(device), counters));
    FUZZ_REQUIRE(Same(index.Read(other), otherBefore));
    FUZZ_REQUIRE(index.Plan(device, StoredValues(counters)).Empty());

    std::string again = text;
    ApplyCounters(again, device, counters);
    FUZZ_REQUIRE(again == text);
    return 0;
}
