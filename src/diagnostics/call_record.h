// What one export call did, gathered while its body runs, for the call
// journal: where it wrote the exchange log, why its request did not load, the
// last error it set, the numbers it moved, the fault it read and the scenario
// rules that counted it. The export that records a call makes the record
// current on its thread for the length of its body; the pieces underneath
// note into it without knowing whether anyone records. A thread with no
// record current notes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vadrel {

// One write to the exchange log: where it landed, its length and BlockHash.
struct TLogPlace {
    uint64_t Offset = 0;
    uint64_t Length = 0;
    uint64_t Hash = 0;
    uint64_t Device = 0;
    uint64_t Inode = 0;
};

struct TLoadFailure {
    std::string Reason;
    uint64_t Size = 0;
    std::string Request;  // its first bytes, as the host sent them
};

struct TRuleCount {
    int Line = 0;
    uint64_t Count = 0;
    bool Fired = false;
};

struct TCallRecord {
    std::vector<TLogPlace> Log;
    std::optional<TLoadFailure> LoadFailure;
    std::optional<int32_t> LastErrorCode;
    std::string LastErrorText;  // in the ANSI code page, as the host reads it
    std::optional<int64_t> DocNum;
    std::optional<int64_t> ReceiptNum;
    bool FaultRead = false;
    int32_t FaultCode = 0;  // with FaultRead: 0 when the file set no fault
    std::string FaultMessage;
    std::vector<TRuleCount> Rules;
};

// Makes `record` the calling thread's current one for its lifetime; the one
// it hides (a call made from inside another's body) comes back after.
class TCallRecordScope {
public:
    explicit TCallRecordScope(TCallRecord &record) noexcept;
    ~TCallRecordScope();
    TCallRecordScope(const TCallRecordScope &) = delete;
    TCallRecordScope &operator=(const TCallRecordScope &) = delete;

private:
    TCallRecord *hidden_;
};

// The calling thread's current record; null when no call is recorded.
TCallRecord *CurrentCallRecord() noexcept;

// The notes. None of them throws: a note that cannot be kept (out of memory)
// is dropped, and the call goes on.
void NoteLogWrite(std::string_view bytes, const platform::TAppendPlace &place) noexcept;
void NoteLoadFailure(std::string_view reason, const char *request) noexcept;
void NoteLastError(int32_t code, std::string_view text) noexcept;
void NoteNumbers(std::optional<int64_t> docNum, std::optional<int64_t> receiptNum) noexcept;
void NoteFaultRead(int32_t code, std::string_view message) noexcept;
void NoteRuleCount(int line, uint64_t count, bool fired) noexcept;

// How much of a request that failed to load is kept for the journal.
inline constexpr size_t kKeptRequestBytes = 4096;

}  // namespace vadrel
