#include <windows.h>
#include <shellapi.h>

#include "panel/open_browser.h"

namespace vadrel::console {

bool OpenInBrowser(const std::string &url) {
    HINSTANCE result = ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace vadrel::console
