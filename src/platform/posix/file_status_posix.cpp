/*
 * Gives the system's message for an errno value.
 */
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace vadrel::platform {

// Copied into a string because strerror may reuse its buffer.
std::string SystemErrorText(int code) { return std::strerror(code); }

}  // namespace vadrel::platform
