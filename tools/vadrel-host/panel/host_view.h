// What the panel shows of one host, as JSON: whether its directory can be
// read and written, the sizes of the driver's files there, the time of the
// last block, the counters of every device, the fault in force and the
// scenario with its errors. Everything is read from disk when asked, so the
// page shows what is there even when a person or another server changed it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "operations/scenario_rules.h"
#include "output/json_text.h"
#include "panel/control_files.h"
#include "tape/tape_os.h"

namespace vadrel::console {

struct PanelHost {
    size_t id = 0;
    std::string name;       // the directory's name
    std::string directory;  // with its trailing separator
};

// The scenario file as it is now: its text in the driver's code page.
struct ScenarioOnDisk {
    bool present = false;
    bool tooLarge = false;  // larger than the driver reads: no text
    std::string text;
    std::string stamp;  // "" when absent
};
ScenarioOnDisk ReadScenarioFile(const std::string &directory);

// Size, modification time and identity of a file, as one opaque text.
std::string FileStampText(const std::optional<TapeFileState> &state);

Json HostView(const PanelHost &host, const DirectoryAccess &access);
// The driver's own result codes with their texts.
Json ResultCodesView();
// Each malformed line of a scenario: {"line":N,"reason":"..."}.
Json ScenarioErrorsView(const std::vector<TScenarioProblem> &problems);

}  // namespace vadrel::console
