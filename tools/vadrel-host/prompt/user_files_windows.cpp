#include <cstdlib>

#include "prompt/user_files.h"

namespace vadrel::console {

std::filesystem::path HistoryFilePath() {
    // The wide environment, so that a profile directory outside the ANSI
    // code page is still found.
    const wchar_t *appData = _wgetenv(L"APPDATA");
    if (appData == nullptr || *appData == L'\0') return {};
    return std::filesystem::path(appData) / kHistoryFileName;
}

}  // namespace vadrel::console
