// vadrel-host: the command-line host that ships with the driver.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "command_line/command_line.h"
#include "files/driver_files.h"
#include "loader/driver_loader.h"
#include "output/json_output.h"
#include "output/text_output.h"
#include "panel/serve_command.h"
#include "prompt/line_source.h"
#include "prompt/terminal.h"
#include "script/script_file.h"
#include "session/call_runner.h"
#include "session/session.h"
#include "tape/tape_command.h"

namespace vadrel::console {
namespace {

bool IsRegularFile(const std::string &path) {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(path), error);
}

std::string DirectoryOf(const std::string &path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool ReadWhole(const std::string &path, std::string &text) {
    if (!IsRegularFile(path)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream contents;
    contents << in.rdbuf();
    text = contents.str();
    return !in.bad();
}

int Run(const std::vector<std::string> &arguments) {
    PrepareStandardStreams();
    CommandLine line = ParseCommandLine(arguments);
    if (line.help) {
        std::cout << kUsage;
        return kExitOk;
    }
    if (line.version) {
        std::cout << kVersionText;
        return kExitOk;
    }
    if (!line.error.empty()) {
        std::cerr << "vadrel-host: " << line.error << "\n\n" << kUsage;
        return kExitError;
    }
    if (line.tape.chosen) return RunTape(line.tape, line.json, std::cout, std::cerr);
    if (line.serve.chosen) return RunServe(line.serve, std::cout, std::cerr);
    bool fromScript = !line.scriptPath.empty() && line.scriptPath != "-";
    std::string scriptName = fromScript ? line.scriptPath : "";
    std::unique_ptr<Output> output;
    if (line.json) {
        output = std::make_unique<JsonOutput>(std::cout, std::cerr, scriptName);
    } else {
        output = std::make_unique<TextOutput>(std::cout, std::cerr, scriptName);
    }

    SessionInfo info;
    ParseContext context;
    context.isRegularFile = IsRegularFile;
    ParsedScript script;
    if (fromScript) {
        // The whole script is checked before the first call, so that a typing
        // error never leaves a half-run shift behind.
        std::string text;
        if (!ReadWhole(line.scriptPath, text)) {
            std::cerr << "vadrel-host: cannot read the script " << line.scriptPath << "\n";
            return kExitError;
        }
        context.baseDirectory = DirectoryOf(line.scriptPath);
        script = ParseScript(text, context);
        if (!script.errors.empty()) {
            for (const auto &[number, message] : script.errors) output->Error(number, message);
            output->Finish(SessionSummary{0, 0, 0, static_cast<int>(script.errors.size()), {}});
            return kExitError;
        }
    }

    std::string error;
    std::string driverPath = line.driverPath.empty() ? DefaultDriverPath() : line.driverPath;
    std::unique_ptr<DriverLibrary> driver = LoadDriver(driverPath, error);
    if (!driver) {
        std::cerr << "vadrel-host: " << error << "\n";
        return kExitError;
    }
    info.driverPath = driver->Path();
    info.filesDirectory = DriverFilesDirectory();
    output->Begin(info);

    CallRunner runner(driver->Exports());
    Session session(runner, *output, line.receipts);
    if (fromScript) {
        for (const Statement &statement : script.statements) session.Execute(statement);
    } else {
        std::unique_ptr<LineSource> lines = StandardInputLines();
        session.RunLines(*lines, context);
    }
    return session.Finish();
}

}  // namespace
}  // namespace vadrel::console

int main(int argc, char **argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        return vadrel::console::Run(arguments);
    } catch (const std::exception &failure) {
        std::cerr << "vadrel-host: " << failure.what() << "\n";
        return vadrel::console::kExitError;
    }
}
