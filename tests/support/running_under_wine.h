// Whether the Windows build runs under Wine rather than on Windows itself:
// Wine's own ntdll exports its version, Windows' does not. Tests use it where
// Wine's system components answer otherwise than Windows' do.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vadrel::test {

inline bool RunningUnderWine() {
#if defined(_WIN32)
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace vadrel::test
