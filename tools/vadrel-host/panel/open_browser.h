// `serve --open`: the panel's address in the person's default browser.
// open_browser_posix.cpp and open_browser_windows.cpp implement it.
#pragma once

#include <string>

namespace vadrel::console {

// False when no browser could be started.
bool OpenInBrowser(const std::string &url);

}  // namespace vadrel::console
