#include "driver_files.h"

#include <cstdio>
#include <fstream>

#include "platform/platform.h"

namespace vadrel::console {
namespace {

bool Exists(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return in.good();
}

ConsoleOutcome Remove(const std::string &path, const std::string &what) {
    if (!Exists(path)) return {true, "no " + what + " to remove (" + path + ")"};
    if (std::remove(path.c_str()) != 0) return {false, "cannot remove " + path};
    return {true, "removed " + path};
}

}  // namespace

std::string DriverFilesDirectory() { return HostDir(); }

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
    case ConsoleStatement::Kind::SetFault: {
        const std::string path = directory + kFaultFileName;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << command.faultCode << ' ' << platform::Utf8ToAnsi(command.faultMessage) << "\r\n";
        out.close();
        if (!out) return {false, "cannot write " + path};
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
