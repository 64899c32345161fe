// The "Scenario" blocks that the driver appends to its exchange log while
// one call runs, for showing beside the call's receipt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vadrel::console {

class ScenarioNotes {
public:
    // Remembers where the log ends now.
    ScenarioNotes();
    // The lines of every "Scenario" block appended since.
    std::vector<std::string> Since() const;

private:
    uintmax_t start_ = 0;
};

// The lines of the "Scenario" blocks in a piece of the exchange log.
std::vector<std::string> ScenarioLines(const std::string &log);

// The receipt with the notes below it, each on a line of its own.
void AppendScenarioNotes(std::string &receipt, const std::vector<std::string> &notes);

}  // namespace vadrel::console
