// Tab completion at the prompt: the statement words of the script language
// where a statement word belongs, and file names where a request file does.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vadrel::console {

struct CompletionCandidate {
    std::string text;   // what replaces the word being typed
    std::string shown;  // what a list of candidates shows: the word, or the file's own name
};

struct Completion {
    size_t start = 0;                             // the byte where the word being typed starts
    std::vector<CompletionCandidate> candidates;  // in order of their text
};

// The names in a directory ("" for the current one), directories with a "/"
// after their name.
using DirectoryLister = std::function<std::vector<std::string>(const std::string &directory)>;

// What may stand at the cursor, from the words before it. Request files are
// named relative to the current directory.
Completion Complete(std::string_view line, size_t cursor, const DirectoryLister &list);

// The names in a directory of the file system; none where it cannot be read.
std::vector<std::string> ListDirectory(const std::string &directory);

// The longest start that every candidate's text shares.
std::string CommonStart(const std::vector<CompletionCandidate> &candidates);

}  // namespace vadrel::console
