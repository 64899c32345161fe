#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace vadrel::platform {
namespace {

// The system's own text for an error code, without its closing line break.
std::string SystemMessage(int code) {
    char buffer[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
    while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n' || buffer[length - 1] == ' '))
        --length;
    return length > 0 ? std::string(buffer, length) : std::string("failed");
}

}  // namespace

std::string DescribeFileStatus(const TFileStatus &status) {
    if (status.Ok()) return "ok";
    std::string text = status.path.empty() ? std::string("(no path)") : status.path;
    text += ": ";
    switch (status.kind) {
    case TFileStatus::Kind::Missing:
        text += "no such file";
        break;
    case TFileStatus::Kind::NotRegular:
        text += "not a regular file";
        break;
    case TFileStatus::Kind::TooLarge:
        text += "too large";
        break;
    default:
        text += status.systemError != 0 ? SystemMessage(status.systemError) : "failed";
        break;
    }
    if (status.systemError != 0) text += " (error " + std::to_string(status.systemError) + ")";
    return text;
}

}  // namespace vadrel::platform
