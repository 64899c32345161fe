#include <windows.h>
#include <sddl.h>
#include <shellapi.h>

#include "panel/open_browser.h"
#include "panel/panel_token.h"
#include "platform/platform.h"

namespace vadrel::console {
namespace {

std::string SystemError(DWORD error) {
    return platform::AnsiToUtf8(platform::SystemErrorText(static_cast<int>(error)));
}

}  // namespace

BrowserOpener::~BrowserOpener() {
    if (!page_.empty()) DeleteFileA(page_.c_str());
    if (!directory_.empty()) RemoveDirectoryA(directory_.c_str());
}

bool BrowserOpener::Open(const std::string &url, std::string &error) {
    // The user's temporary directory (in the user's profile, which other
    // users cannot read), in a directory of a fresh random name made new:
    // the page inherits the directory's owner-only access.
    char base[MAX_PATH + 1] = {};
    DWORD length = GetTempPathA(sizeof base, base);
    if (length == 0 || length > MAX_PATH) {
        error = "no temporary directory: " + SystemError(GetLastError());
        return false;
    }
    unsigned char bytes[8] = {};
    FillRandom(bytes, sizeof bytes);
    std::string suffix;
    for (unsigned char byte : bytes) suffix += "0123456789abcdef"[byte >> 4], suffix += "0123456789abcdef"[byte & 15];
    std::string directory = std::string(base) + "vadrel-panel-" + suffix;
    // Whatever the temporary directory allows, this one is its owner's alone
    // (no inherited entries; full access for the owner, which its page
    // inherits). Should the system not take the description, the temporary
    // directory's own access (the user's profile) stands.
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof security;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;OICI;FA;;;OW)", SDDL_REVISION_1, &descriptor,
                                                             nullptr))
        security.lpSecurityDescriptor = descriptor;
    BOOL made = CreateDirectoryA(directory.c_str(), descriptor ? &security : nullptr);
    DWORD madeError = GetLastError();
    if (descriptor) LocalFree(descriptor);
    if (!made) {
        SetLastError(madeError);
        error = "cannot make the directory " + directory + ": " + SystemError(GetLastError());
        return false;
    }
    directory_ = directory;
    page_ = directory_ + "\\panel.html";
    HANDLE file = CreateFileA(page_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot write " + page_ + ": " + SystemError(GetLastError());
        page_.clear();
        return false;
    }
    const std::string page = RedirectPage(url);
    DWORD wrote = 0;
    bool written =
        WriteFile(file, page.data(), static_cast<DWORD>(page.size()), &wrote, nullptr) && wrote == page.size();
    DWORD failure = GetLastError();
    if (!CloseHandle(file) && written) {
        written = false;
        failure = GetLastError();
    }
    if (!written) {
        error = "cannot write " + page_ + ": " + SystemError(failure);
        return false;
    }
    // The page's name to whatever opens .html files: the default browser.
    // Where no program opens them (a bare Wine prefix), to the program that
    // opens web addresses (the http class: the browser, or Wine's own
    // winebrowser, which hands the page on to the desktop's opener).
    for (const char *kind : {static_cast<const char *>(nullptr), "http"}) {
        SHELLEXECUTEINFOA launch{};
        launch.cbSize = sizeof launch;
        launch.fMask = SEE_MASK_FLAG_NO_UI | (kind ? SEE_MASK_CLASSNAME : 0);
        launch.lpVerb = "open";
        launch.lpFile = page_.c_str();
        launch.lpClass = kind;
        launch.nShow = SW_SHOWNORMAL;
        if (ShellExecuteExA(&launch)) return true;
    }
    error = "no program opens " + page_;
    return false;
}

}  // namespace vadrel::console
