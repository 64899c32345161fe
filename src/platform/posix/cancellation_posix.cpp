// Pauses, and the host's cancellation of a thread that is inside a call.
#include <pthread.h>
#include <time.h>

#include <cerrno>

#include "platform/platform.h"

namespace vadrel::platform {
namespace {

// Whether a hold covers the calling thread now, and the cancellation state
// that the host had given the thread when the outermost hold began.
thread_local bool t_held = false;
thread_local int t_hostState = PTHREAD_CANCEL_ENABLE;

// The host's own cancellation state for the length of one pause inside a
// hold. The type stays deferred: a cancellation strikes only in the pause's
// system call, never between two instructions of the driver.
class HostStateDuringPause {
public:
    HostStateDuringPause() {
        if (t_held) pthread_setcancelstate(t_hostState, nullptr);
    }
    ~HostStateDuringPause() {
        if (t_held) pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    }
    HostStateDuringPause(const HostStateDuringPause &) = delete;
    HostStateDuringPause &operator=(const HostStateDuringPause &) = delete;
};

}  // namespace

CancellationHold::CancellationHold() : outerState_(t_hostState), outerHeld_(t_held) {
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &hostState_);
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &hostType_);
    // Inside another hold the host's state is the one the outer hold found.
    if (!outerHeld_) t_hostState = hostState_;
    t_held = true;
}

CancellationHold::~CancellationHold() noexcept(false) {
    t_held = outerHeld_;
    t_hostState = outerState_;
    // The state first, while the type is still deferred, so that enabling
    // acts on nothing; then the type, where an asynchronous host's pending
    // cancellation strikes.
    pthread_setcancelstate(hostState_, nullptr);
    pthread_setcanceltype(hostType_, nullptr);
}

void SleepMilliseconds(uint32_t milliseconds) {
    timespec wanted{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    HostStateDuringPause cancellable;
    while (nanosleep(&wanted, &wanted) != 0 && errno == EINTR) {
    }
}

}  // namespace vadrel::platform
