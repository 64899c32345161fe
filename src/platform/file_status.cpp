#include <string>

#include "platform/platform.h"

namespace vadrel::platform {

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
        text += status.systemError != 0 ? SystemErrorText(status.systemError) : "failed";
        break;
    }
    if (status.systemError != 0) text += " (error " + std::to_string(status.systemError) + ")";
    return text;
}

}  // namespace vadrel::platform
