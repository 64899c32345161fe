#include "diagnostics/call_record.h"

#include <cstring>

#include "text/block_hash.h"

namespace vadrel {
namespace {

thread_local TCallRecord *t_current = nullptr;

}  // namespace

TCallRecordScope::TCallRecordScope(TCallRecord &record) noexcept : hidden_(t_current) { t_current = &record; }

TCallRecordScope::~TCallRecordScope() { t_current = hidden_; }

TCallRecord *CurrentCallRecord() noexcept { return t_current; }

void NoteLogWrite(std::string_view bytes, const platform::TAppendPlace &place) noexcept {
    if (!t_current) return;
    try {
        t_current->Log.push_back({place.Offset, bytes.size(), BlockHash(bytes), place.Device, place.Inode});
    } catch (...) {
        // out of memory: the journal line goes without this place
    }
}

void NoteLoadFailure(std::string_view reason, const char *request) noexcept {
    if (!t_current) return;
    try {
        TLoadFailure failure;
        failure.Reason.assign(reason);
        if (request) {
            const size_t size = std::strlen(request);
            failure.Size = size;
            failure.Request.assign(request, size < kKeptRequestBytes ? size : kKeptRequestBytes);
        }
        t_current->LoadFailure = std::move(failure);
    } catch (...) {
        // out of memory: the journal line goes without the reason
    }
}

void NoteLastError(int32_t code, std::string_view text) noexcept {
    if (!t_current) return;
    try {
        t_current->LastErrorText.assign(text);
        t_current->LastErrorCode = code;
    } catch (...) {
        t_current->LastErrorText.clear();
        t_current->LastErrorCode = code;
    }
}

void NoteNumbers(std::optional<int64_t> docNum, std::optional<int64_t> receiptNum) noexcept {
    if (!t_current) return;
    if (docNum) t_current->DocNum = docNum;
    if (receiptNum) t_current->ReceiptNum = receiptNum;
}

void NoteFaultRead(int32_t code, std::string_view message) noexcept {
    if (!t_current) return;
    t_current->FaultRead = true;
    t_current->FaultCode = code;
    try {
        t_current->FaultMessage.assign(message);
    } catch (...) {
        t_current->FaultMessage.clear();
    }
}

void NoteRuleCount(int line, uint64_t count, bool fired) noexcept {
    if (!t_current) return;
    try {
        t_current->Rules.push_back({line, count, fired});
    } catch (...) {
        // out of memory: the journal line goes without this rule
    }
}

}  // namespace vadrel
