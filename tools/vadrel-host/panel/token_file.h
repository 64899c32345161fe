// `serve --token-file FILE`: the panel's token kept in a file of the person's
// own, so that a restarted server takes the pages already open instead of
// refusing them. The file holds the token and a line end, nothing else. It is
// made readable by its owner alone (mode 0600 on POSIX; on Windows an access
// list that names the current user alone, inheriting nothing), and a file
// that others could read is refused rather than used.
// token_file_posix.cpp and token_file_windows.cpp open and make it.
#pragma once

#include <string>
#include <string_view>

namespace vadrel::console {

struct KeptToken {
    std::string token;  // empty when `error` is set
    bool made = false;  // the file did not exist: a new token was written to it
    std::string error;  // what is wrong with the file, and what to do about it
};

// The token FILE holds, or, where there is no file, a new one from the
// operating system's random source written to a new file readable by its
// owner alone. Never writes over an existing file.
KeptToken KeepTokenInFile(const std::string &path);

// Whether `text` (the file's contents, its line end included) is a token
// this server can use, and the token without its line end.
bool ReadTokenText(std::string_view text, std::string &token);

// ---- the platform's part (token_file_posix.cpp, token_file_windows.cpp) ----

enum class TokenFileRead { Read, Missing, Refused };

// Reads an existing token file: Missing where there is none, Refused (with
// `error` set) where the name is no regular file of the person's own or
// others may read it.
TokenFileRead ReadTokenFile(const std::string &path, std::string &contents, std::string &error);

// Makes the file, readable and writable by its owner alone, holding
// `contents`; false (with `error` set) where it cannot, or where a file of
// that name appeared meanwhile (`exists` set then).
bool CreateTokenFile(const std::string &path, std::string_view contents, bool &exists, std::string &error);

}  // namespace vadrel::console
