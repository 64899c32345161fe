#include <mutex>
#include <new>
#include <shared_mutex>

#include "platform/platform.h"

namespace vadrel::platform {
namespace {
template <class T> T &As(unsigned char *storage) { return *std::launder(reinterpret_cast<T *>(storage)); }
}  // namespace

static_assert(sizeof(std::recursive_mutex) <= 64 && alignof(std::recursive_mutex) <= 16);
static_assert(sizeof(std::mutex) <= 64 && alignof(std::mutex) <= 16);
static_assert(sizeof(std::shared_mutex) <= 64 && alignof(std::shared_mutex) <= 16);

RecursiveLock::RecursiveLock() { new (storage_) std::recursive_mutex(); }
RecursiveLock::~RecursiveLock() { As<std::recursive_mutex>(storage_).~recursive_mutex(); }
void RecursiveLock::Enter() { As<std::recursive_mutex>(storage_).lock(); }
void RecursiveLock::Leave() { As<std::recursive_mutex>(storage_).unlock(); }

PlainLock::PlainLock() { new (storage_) std::mutex(); }
PlainLock::~PlainLock() { As<std::mutex>(storage_).~mutex(); }
void PlainLock::Enter() { As<std::mutex>(storage_).lock(); }
void PlainLock::Leave() { As<std::mutex>(storage_).unlock(); }

SharedLock::SharedLock() { new (storage_) std::shared_mutex(); }
SharedLock::~SharedLock() { As<std::shared_mutex>(storage_).~shared_mutex(); }
void SharedLock::EnterExclusive() { As<std::shared_mutex>(storage_).lock(); }
void SharedLock::LeaveExclusive() { As<std::shared_mutex>(storage_).unlock(); }
void SharedLock::EnterShared() { As<std::shared_mutex>(storage_).lock_shared(); }
void SharedLock::LeaveShared() { As<std::shared_mutex>(storage_).unlock_shared(); }

}  // namespace vadrel::platform
