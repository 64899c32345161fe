// Where the console keeps what belongs to the person using it rather than to
// the driver: the history of the prompt. user_files_posix.cpp and
// user_files_windows.cpp know the places.
#pragma once

#include <filesystem>

namespace vadrel::console {

inline constexpr const char *kHistoryFileName = ".vadrel_history";

// ~/.vadrel_history, or .vadrel_history in %APPDATA% on Windows; empty where
// there is no such directory, and the history is then kept for the run only.
std::filesystem::path HistoryFilePath();

}  // namespace vadrel::console
