#include "files/scenario_notes.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "diagnostics/exchange_log.h"
#include "files/driver_files.h"
#include "platform/platform.h"

namespace vadrel::console {
namespace {

std::filesystem::path LogPath() { return DriverFilesDirectory() + kExchangeLogFileName; }

}  // namespace

ScenarioNotes::ScenarioNotes() {
    std::error_code error;
    start_ = std::filesystem::file_size(LogPath(), error);
    if (error) start_ = 0;
}

std::vector<std::string> ScenarioNotes::Since() const {
    std::ifstream in(LogPath(), std::ios::binary);
    if (!in) return {};
    in.seekg(static_cast<std::streamoff>(start_));
    // A log cut meanwhile (by the host) is read from its start.
    if (!in) {
        in.clear();
        in.seekg(0);
    }
    std::string appended((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ScenarioLines(appended);
}

std::vector<std::string> ScenarioLines(const std::string &log) {
    std::vector<std::string> lines;
    const std::string heading = ComposeExchangeLogHeading("Scenario");
    for (size_t at = log.find(heading); at != std::string::npos; at = log.find(heading, at + heading.size())) {
        // Block headings start a line of their own.
        if (at != 0 && log[at - 1] != '\n') continue;
        size_t start = at + heading.size();
        for (;;) {
            size_t stop = log.find("\r\n", start);
            if (stop == std::string::npos || stop == start) break;
            lines.push_back(platform::AnsiToUtf8(std::string_view(log).substr(start, stop - start)));
            start = stop + 2;
        }
    }
    return lines;
}

void AppendScenarioNotes(std::string &receipt, const std::vector<std::string> &notes) {
    for (const std::string &note : notes) receipt += "scenario: " + note + "\n";
}

}  // namespace vadrel::console
