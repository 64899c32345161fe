/*
 * Builds the path from HOME, taking an empty value like an unset one.
 */
#include <cstdlib>

#include "prompt/user_files.h"

namespace vadrel::console {

std::filesystem::path HistoryFilePath() {
    const char *home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return {};
    return std::filesystem::path(home) / kHistoryFileName;
}

}  // namespace vadrel::console
