#include "files/scenario_commands.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "operations/scenario_file.h"
#include "operations/scenario_rules.h"
#include "platform/platform.h"

namespace vadrel::console {
namespace {

std::string Listed(const std::vector<std::string> &problems) {
    std::string text;
    for (const std::string &problem : problems) text += "\n          " + problem;
    return text;
}

}  // namespace

std::vector<std::string> ScenarioFileProblems(const std::string &path) {
    std::string contents;
    platform::TFileStatus read = platform::ReadRegularFile(path, contents, kLargestScenarioFile);
    if (read.Outcome == platform::TFileStatus::Kind::TooLarge)
        return {"the file is larger than " + std::to_string(kLargestScenarioFile) +
                " bytes: the driver would not read it"};
    if (!read.Ok()) return {"the file cannot be read: " + platform::DescribeFileStatus(read)};
    std::vector<std::string> problems;
    for (const TScenarioProblem &problem : ParseScenarioRules(contents).Problems)
        problems.push_back("line " + std::to_string(problem.Line) + ": " + problem.Reason);
    return problems;
}

ConsoleOutcome InstallScenario(const std::string &path) {
    std::vector<std::string> problems = ScenarioFileProblems(path);
    std::string contents;
    if (!platform::ReadRegularFile(path, contents, kLargestScenarioFile).Ok())
        return {false, "cannot install " + path + ":" + Listed(problems)};
    const std::filesystem::path target = DriverFilesDirectory() + kScenarioFileName;
    std::error_code error;
    // The driver sees a change by the file's size and time: an install of a
    // file of the same size within one tick of the clock moves the time on.
    std::optional<std::filesystem::file_time_type> before;
    if (std::filesystem::is_regular_file(target, error)) before = std::filesystem::last_write_time(target, error);
    {
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out << contents;
        out.close();
        if (!out) return {false, "cannot write " + target.string()};
    }
    if (before) {
        auto after = std::filesystem::last_write_time(target, error);
        if (!error && after <= *before)
            std::filesystem::last_write_time(target, *before + std::chrono::seconds(1), error);
    }
    std::string message = "installed " + path + " as " + target.string() + "; the driver loads it at its next call";
    if (!problems.empty()) message += "; the driver skips these lines:" + Listed(problems);
    return {true, message};
}

ConsoleOutcome CheckScenario(const std::string &path) {
    std::vector<std::string> problems = ScenarioFileProblems(path);
    if (problems.empty()) return {true, path + ": every line is a rule, a comment or blank"};
    return {false, path + ": " + std::to_string(problems.size()) +
                       (problems.size() == 1 ? " malformed line" : " malformed lines") + Listed(problems)};
}

}  // namespace vadrel::console
