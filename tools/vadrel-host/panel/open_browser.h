// `serve --open`: the panel's address in the person's default browser,
// without putting the address, and the token in it, on any program's command
// line, where every local user can read it (the process list shows every
// program's arguments). The address goes into a small page in a directory
// made for it and readable by its owner only, a page that sends the browser
// on to the address; the browser is given the page's file name. The page
// is removed when the opener goes, at the server's end. open_browser_posix.cpp and open_browser_windows.cpp
// implement it.
#pragma once

#include <string>

namespace vadrel::console {

class BrowserOpener {
public:
    BrowserOpener() = default;
    ~BrowserOpener();
    BrowserOpener(const BrowserOpener &) = delete;
    BrowserOpener &operator=(const BrowserOpener &) = delete;

    // False, with `error`, when the page could not be written or no browser
    // could be started.
    bool Open(const std::string &url, std::string &error);

private:
    std::string directory_;  // made for the page; empty when none
    std::string page_;       // the page's path
};

// The page that sends the browser on to `url`: at once, and as a link should
// the browser not follow the refresh.
inline std::string RedirectPage(const std::string &url) {
    std::string to;
    for (char c : url) {
        if (c == '&') {
            to += "&amp;";
        } else if (c == '"') {
            to += "&quot;";
        } else if (c == '<') {
            to += "&lt;";
        } else {
            to += c;
        }
    }
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
           "<meta name=\"referrer\" content=\"no-referrer\">\n"
           "<meta http-equiv=\"refresh\" content=\"0; url=" +
           to +
           "\">\n"
           "<title>VadrelTesting panel</title></head>\n"
           "<body><p><a href=\"" +
           to + "\">Open the VadrelTesting panel</a></p></body></html>\n";
}

}  // namespace vadrel::console
