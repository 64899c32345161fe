// Locks over the Windows primitives: a critical section where the owner may
// enter again, slim reader/writer locks everywhere else. The objects live in
// the 64 bytes that platform.h sets aside, so no lock ever allocates.
#include <windows.h>

#include <new>

#include "platform/platform.h"

namespace vadrel::platform {
namespace {

template <class T> T *As(unsigned char *storage) { return std::launder(reinterpret_cast<T *>(storage)); }

constexpr size_t kStorageSize = 64;
constexpr size_t kStorageAlign = 16;

}  // namespace

static_assert(sizeof(CRITICAL_SECTION) <= kStorageSize && alignof(CRITICAL_SECTION) <= kStorageAlign,
              "a critical section must fit the storage of RecursiveLock");
static_assert(sizeof(SRWLOCK) <= kStorageSize && alignof(SRWLOCK) <= kStorageAlign,
              "an SRW lock must fit the storage of PlainLock and SharedLock");

RecursiveLock::RecursiveLock() {
    // Never fails on Vista and later; the spin count helps the short holds of
    // the entry locks when two host threads meet on two cores.
    InitializeCriticalSectionAndSpinCount(new (storage_) CRITICAL_SECTION, 1000);
}
RecursiveLock::~RecursiveLock() { DeleteCriticalSection(As<CRITICAL_SECTION>(storage_)); }
void RecursiveLock::Enter() { EnterCriticalSection(As<CRITICAL_SECTION>(storage_)); }
void RecursiveLock::Leave() { LeaveCriticalSection(As<CRITICAL_SECTION>(storage_)); }

// An SRW lock has no owner and needs no cleanup, which suits a lock that
// is held only for a few instructions and never across host code.
PlainLock::PlainLock() { InitializeSRWLock(new (storage_) SRWLOCK); }
PlainLock::~PlainLock() = default;
void PlainLock::Enter() { AcquireSRWLockExclusive(As<SRWLOCK>(storage_)); }
void PlainLock::Leave() { ReleaseSRWLockExclusive(As<SRWLOCK>(storage_)); }

SharedLock::SharedLock() { InitializeSRWLock(new (storage_) SRWLOCK); }
SharedLock::~SharedLock() = default;
void SharedLock::EnterExclusive() { AcquireSRWLockExclusive(As<SRWLOCK>(storage_)); }
void SharedLock::LeaveExclusive() { ReleaseSRWLockExclusive(As<SRWLOCK>(storage_)); }
void SharedLock::EnterShared() { AcquireSRWLockShared(As<SRWLOCK>(storage_)); }
void SharedLock::LeaveShared() { ReleaseSRWLockShared(As<SRWLOCK>(storage_)); }

}  // namespace vadrel::platform
