// Conversions between UTF-8 and the process's ANSI code page, through UTF-16.
#include <windows.h>

#include <climits>
#include <string>

#include "platform/platform.h"

namespace vadrel::platform {
namespace {

std::wstring Widen(UINT codePage, std::string_view text) {
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return {};
    int length = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string Narrow(UINT codePage, std::wstring_view wide) {
    if (wide.empty() || wide.size() > static_cast<size_t>(INT_MAX)) return {};
    // Best-fit mapping would turn a missing letter into a look-alike; a
    // request's text should rather show "?" where the code page has no
    // character. UTF-8 takes neither flag nor default character.
    bool toUtf8 = codePage == CP_UTF8 || (codePage == CP_ACP && GetACP() == CP_UTF8);
    DWORD flags = toUtf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char *defaultChar = toUtf8 ? nullptr : "?";
    int size = static_cast<int>(wide.size());
    int length = WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, defaultChar, nullptr);
    if (length <= 0) return {};
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), size, narrow.data(), length, defaultChar, nullptr);
    return narrow;
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) { return Narrow(CP_ACP, Widen(CP_UTF8, utf8)); }

std::string AnsiToUtf8(std::string_view ansi) { return Narrow(CP_UTF8, Widen(CP_ACP, ansi)); }

std::string WideToAnsi(std::wstring_view wide) { return Narrow(CP_ACP, wide); }

}  // namespace vadrel::platform
