// Pauses. A Windows host has no cancellation of a thread that unwinds it (a
// thread it terminates runs no code at all), so there is nothing to hold off.
#include <windows.h>

#include "platform/platform.h"

namespace vadrel::platform {

CancellationHold::CancellationHold() {}
CancellationHold::~CancellationHold() noexcept(false) {}

void SleepMilliseconds(uint32_t milliseconds) {
    // INFINITE is all ones: a pause of that length would never end.
    Sleep(milliseconds == INFINITE ? INFINITE - 1 : milliseconds);
}

}  // namespace vadrel::platform
