#include "panel/token_file.h"

#include "panel/panel_token.h"

namespace vadrel::console {
namespace {

// A token as MakePanelToken makes it: lower-case hexadecimal digits, at
// least 128 bits' worth, so that a short or hand-made secret is refused.
constexpr size_t kShortestToken = 32;
constexpr size_t kLongestToken = 256;

}  // namespace

bool ReadTokenText(std::string_view text, std::string &token) {
    // One line end, LF or CRLF (a file saved by a Windows editor), and no more.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.size() < kShortestToken || text.size() > kLongestToken) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    token.assign(text);
    return true;
}

KeptToken KeepTokenInFile(const std::string &path) {
    KeptToken kept;
    // Two tries: another server may make the file between our look and our make.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string contents;
        switch (ReadTokenFile(path, contents, kept.error)) {
        case TokenFileRead::Refused:
            return kept;
        case TokenFileRead::Read:
            if (!ReadTokenText(contents, kept.token)) {
                kept.error = "the token file " + path +
                             " does not hold a panel token (hexadecimal digits a-f and 0-9 on one line): remove it, "
                             "and a new token is made and kept there";
            }
            return kept;
        case TokenFileRead::Missing:
            break;
        }
        std::string token = MakePanelToken();
        if (token.empty()) {
            kept.error = "the operating system's random source gave no token";
            return kept;
        }
        bool exists = false;
        if (CreateTokenFile(path, token + "\n", exists, kept.error)) {
            kept.token = token;
            kept.made = true;
            return kept;
        }
        if (!exists) return kept;
        kept.error.clear();
    }
    kept.error = "the token file " + path + " keeps changing: try again";
    return kept;
}

}  // namespace vadrel::console
