#include <string>

#include "platform/platform.h"

namespace vadrel::platform {

std::string DescribeFileStatus(const TFileStatus &status) {
    if (status.Ok()) return "ok";
    std::string text = status.Path.empty() ? std::string("(no path)") : status.Path;
    text += ": ";
    switch (status.Outcome) {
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
        text += status.SystemError != 0 ? SystemErrorText(status.SystemError) : "failed";
        break;
    }
    if (status.SystemError != 0) text += " (error " + std::to_string(status.SystemError) + ")";
    return text;
}

}  // namespace vadrel::platform
