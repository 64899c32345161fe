#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace vadrel::platform {

std::string SystemErrorText(int code) {
    char buffer[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
    // Without the line break the system ends its messages with.
    while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n' || buffer[length - 1] == ' '))
        --length;
    return length > 0 ? std::string(buffer, length) : std::string("failed");
}

}  // namespace vadrel::platform
