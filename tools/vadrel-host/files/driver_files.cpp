#include "files/driver_files.h"

#include "files/scenario_commands.h"
#include "platform/platform.h"

namespace vadrel::console {
namespace {

ConsoleOutcome Remove(const std::string &path, const std::string &what) {
    platform::TFileStatus removed = platform::RemoveFile(path);
    if (removed.Outcome == platform::TFileStatus::Kind::Missing)
        return {true, "no " + what + " to remove (" + path + ")"};
    if (!removed.Ok()) return {false, "cannot remove the " + what + ": " + platform::DescribeFileStatus(removed)};
    return {true, "removed " + path};
}

}  // namespace

std::string DriverFilesDirectory() { return HostDir(); }

std::string FaultFileLine(int32_t code, const std::string &utf8Message) {
    return std::to_string(code) + ' ' + platform::Utf8ToAnsi(utf8Message) + "\r\n";
}

ConsoleOutcome RunConsoleCommand(const ConsoleStatement &command, bool deviceRegistered) {
    const std::string directory = DriverFilesDirectory();
    switch (command.kind) {
    case ConsoleStatement::Kind::ClearCounters:
        // A registered device holds its counters in memory and writes them
        // back at release, so clearing the file now would not last.
        if (deviceRegistered) {
            return {false, "counters clear needs every device released first (done DEVICE)"};
        }
        return Remove(directory + kCountersFileName, "counters file");
    case ConsoleStatement::Kind::ClearFault: {
        ConsoleOutcome outcome = Remove(directory + kFaultFileName, "fault file");
        if (outcome.done && deviceRegistered) {
            outcome.message += "; the driver keeps the fault it read until every device is released";
        }
        return outcome;
    }
    case ConsoleStatement::Kind::SetScenario:
        return InstallScenario(command.scenarioPath);
    case ConsoleStatement::Kind::ClearScenario:
        return Remove(directory + kScenarioFileName, "scenario file");
    case ConsoleStatement::Kind::CheckScenario:
        return CheckScenario(command.scenarioPath);
    case ConsoleStatement::Kind::SetFault: {
        const std::string path = directory + kFaultFileName;
        // The file is made anew, so that no line of an older one is left.
        platform::TFileStatus written = platform::RemoveFile(path);
        if (written.Outcome == platform::TFileStatus::Kind::Missing) written = platform::TFileStatus::Success();
        if (written.Ok()) {
            written = platform::AppendToFile(path, FaultFileLine(command.faultCode, command.faultMessage));
        }
        if (!written.Ok()) return {false, "cannot write the fault file: " + platform::DescribeFileStatus(written)};
        std::string message = "wrote " + path;
        // The driver reads the file when the first device is registered.
        message += deviceRegistered ? "; it takes effect once every device is released and one is registered again"
                                    : "; it takes effect at the next init";
        return {true, message};
    }
    }
    return {false, "unknown console command"};
}

}  // namespace vadrel::console
