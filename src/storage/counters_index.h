// The counters file held in memory: its bytes as this process last read or
// wrote them, and where each device's five keys stand in them. Built in one
// pass over the bytes, without a string per line or key, and brought up to
// date by each save instead of being built again.
//
// It finds what the INI reader finds: the first key of each name in the
// first section of each name, names compared without regard to ASCII case.
// A save changes only the values of the device's keys and adds the keys it
// lacks (after the last entry of their section, or in a new section at the
// end); every other byte of the file stays as it was.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/device_counters.h"

namespace vadrel {

inline constexpr size_t kCounterKeyCount = 5;

// The five values as the file stores them, in key order: LastDocNum,
// LastReceiptNum, LastShiftNum, SaledValue, CashRegValue.
using TStoredValues = std::array<std::string, kCounterKeyCount>;
TStoredValues StoredValues(const TDeviceCounters &counters);

// One change of the bytes: `length` bytes at `offset` become `text`. For a
// value that changes, `checkFrom` is where its key's line starts: a write in
// place first makes sure the file still holds the line there.
struct TCountersEdit {
    size_t Offset = 0;
    size_t Length = 0;
    std::string Text;
    size_t CheckFrom = 0;
    // For added text: where in `text` the lines of the device's missing keys
    // start, and where each section that receives keys now ends.
    static constexpr uint32_t kNowhere = UINT32_MAX;
    std::array<uint32_t, 5> KeyLines{kNowhere, kNowhere, kNowhere, kNowhere, kNowhere};
    std::array<uint32_t, 2> SectionEnds{kNowhere, kNowhere};
    bool InPlace() const { return Length > 0 && Text.size() == Length; }
};

// The edits of one save, in file order.
struct TCountersPlan {
    std::vector<TCountersEdit> Edits;
    bool InPlace() const;
    bool Empty() const { return Edits.empty(); }
};

class TCountersIndex {
public:
    // Offsets are kept in 32 bits; a larger file is not indexed.
    static constexpr size_t kLargestFile = UINT32_MAX - 1;

    // Takes the file's bytes and finds every device's keys. False (and an
    // empty index) for a file larger than kLargestFile. The tables keep the
    // memory they had: a file read again is mostly as large as before.
    bool Assign(std::string text);
    // Empties the index and gives back its bytes, so that the next reading
    // of the file can go into memory that is already the process's own.
    std::string TakeText();
    void Clear();
    const std::string &Text() const { return text_; }

    // Reads the `size` bytes of the file at `offset` into `piece`; false
    // when they cannot be read.
    using TReadPiece = std::function<bool(size_t offset, size_t size, std::string &piece)>;
    enum class TRefreshed { Failed, Kept, Rebuilt };
    // Takes the file's bytes again when it has kept the size of Text(): a
    // piece at a time over the bytes held, looking again only at the lines
    // that changed. When each of them means what it meant before (another
    // host saved values in place), the index is Kept; otherwise every key
    // is found again (Rebuilt). Failed, and an empty index, when a piece
    // cannot be read.
    TRefreshed Refresh(const TReadPiece &read);

    // The device's counters as they read from the file: a missing or
    // unreadable value is 0; nothing when one of the four unsigned counters
    // is stored negative.
    std::optional<TDeviceCounters> Read(int32_t deviceNumber) const;

    // What makes the file hold `values` under the device's keys; no edits
    // when it holds them already.
    TCountersPlan Plan(int32_t deviceNumber, const TStoredValues &values) const;
    // Applies a plan made on the present bytes to the bytes and the index.
    void Apply(int32_t deviceNumber, const TCountersPlan &plan);
    // A value written in place (the plan's edit `edit`), without the rest.
    void ApplyInPlace(const TCountersEdit &edit);

    // The bytes the file holds after the plan, as pieces: the unchanged
    // ranges of the present bytes and the edits' texts between them.
    std::vector<std::string_view> Pieces(const TCountersPlan &plan) const;

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    struct TDeviceKeys {
        int32_t Device = 0;
        std::array<uint32_t, kCounterKeyCount> Line{kNone, kNone, kNone, kNone, kNone};
    };
    // Where a section's next key goes: after its last line that is not blank.
    struct TSection {
        bool Present = false;
        uint32_t InsertAt = 0;
    };

    const TDeviceKeys *Find(int32_t deviceNumber) const;
    TDeviceKeys &FindOrAdd(int32_t deviceNumber);
    void Rehash(size_t capacity);
    // The value of the key whose line starts at `line`: after the "=", to
    // the end of the line without its CR.
    std::pair<size_t, size_t> ValueSpan(uint32_t line) const;
    // What must stand before text appended at `offset`: a line end when the
    // file's last line has none.
    std::string_view LineEndBefore(size_t offset) const;

    std::string text_;
    std::vector<TDeviceKeys> devices_;
    // Open addressing over devices_: 0 is a free slot, otherwise index + 1.
    std::vector<uint32_t> slots_;
    // The slot of the last device found or added.
    mutable size_t lastSlot_ = 0;
    std::array<TSection, 2> sections_{};
};

}  // namespace vadrel
