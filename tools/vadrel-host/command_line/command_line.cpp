#include "command_line/command_line.h"

#include <algorithm>

#include <CLI/CLI.hpp>

namespace vadrel::console {

const char *const kUsage =
    "usage: vadrel-host [--driver PATH] [--json] [--receipts] [SCRIPT]\n"
    "       vadrel-host tape [--follow] [--html FILE] [--json] [DIR...]\n"
    "       vadrel-host --version\n"
    "\n"
    "Runs a session script against the fiscal printer driver, calling its exports\n"
    "as a POS host does, and prints each call's result, events and records.\n"
    "Without SCRIPT (or with -) the statements come from standard input.\n"
    "\n"
    "  --driver PATH  the driver library to load (default: the one beside vadrel-host)\n"
    "  --json         one JSON object per line instead of text\n"
    "  --receipts     also print each fiscal and non-fiscal request as a receipt\n"
    "  --help         this text\n"
    "\n"
    "Statements, one a line (# starts a comment):\n"
    "  init DEVICE PARAMS       fiscal DEVICE REQUEST      unfiscal DEVICE REQUEST\n"
    "  program DEVICE REQUEST   status DEVICE [FLAGS]      lasterror DEVICE\n"
    "  options DEVICE           zreport DEVICE [SIZE]      drawer DEVICE\n"
    "  done DEVICE              display                    protocol\n"
    "  expect CODE              expect event KIND \"TEXT\"   expect event none\n"
    "  expect status FIELD VALUE    expect error CODE [\"TEXT\"]    expect option FIELD VALUE\n"
    "  counters clear           fault CODE \"MESSAGE\"       fault clear\n"
    "A REQUEST is inline XML starting with '<', or the path of a file (relative\n"
    "to the script's directory). FLAGS: general, numbers, all (default) or a mask.\n"
    "\n"
    "tape: the paper tape of any host's exchange log. Each DIR is a host program's\n"
    "directory (where the driver keeps its files) or the path of an exchange log;\n"
    "without one, the console's own directory. It shows the counters of every\n"
    "device, the injected fault, and every logged request as the device would\n"
    "have printed it, refused documents marked.\n"
    "  --follow       keep reading as the hosts append, until Ctrl-C\n"
    "  --html FILE    also write the tape as one HTML page, newest slip first\n"
    "  --json         one JSON object per block instead of text\n"
    "\n"
    "Exit status: 0 every expectation met, 1 an expectation failed,\n"
    "2 a malformed line, a missing file or another error.\n";

const char *const kVersionText = "vadrel-host " VADREL_HOST_VERSION "\n";

namespace {

// The first argument that no option took, as the person typed it.
std::string FirstUnknownOption(const std::vector<std::string> &remaining) {
    for (const std::string &argument : remaining) {
        if (argument.size() > 1 && argument[0] == '-') return argument;
    }
    return remaining.empty() ? std::string() : remaining.front();
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string> &arguments) {
    CommandLine line;
    CLI::App app("vadrel-host");
    // The console prints its own usage text and its own messages.
    app.set_help_flag();
    app.allow_extras();
    // "/path" is a path, never an option, on Windows as elsewhere.
    app.allow_windows_style_options(false);
    app.add_flag("-h,--help", line.help);
    app.add_flag("--version", line.version);
    app.add_flag("--json", line.json);
    app.add_flag("--receipts", line.receipts);
    CLI::Option *driver = app.add_option("--driver", line.driverPath);
    std::vector<std::string> scripts;
    app.add_option("script", scripts);

    CLI::App *tape = app.add_subcommand("tape");
    tape->set_help_flag();
    tape->allow_extras();
    tape->allow_windows_style_options(false);
    tape->add_flag("-h,--help", line.help);
    tape->add_flag("--json", line.json);
    tape->add_flag("--follow", line.tape.follow);
    CLI::Option *html = tape->add_option("--html", line.tape.htmlPath);
    tape->add_option("sources", line.tape.sources);

    // An empty "--driver=" counts as no option at all for CLI11.
    for (const std::string &argument : arguments) {
        if (argument == "--driver=") line.error = "--driver needs the path of the driver library";
        if (argument == "--html=") line.error = "--html needs the path of the page to write";
        if (!line.error.empty()) return line;
    }
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError &failure) {
        std::string message = failure.what();
        if (message.find("--driver") != std::string::npos) {
            line.error = "--driver needs the path of the driver library";
        } else if (message.find("--html") != std::string::npos) {
            line.error = "--html needs the path of the page to write";
        } else {
            line.error = message;
        }
        return line;
    }
    line.tape.chosen = tape->parsed();
    for (CLI::App *part : {&app, tape}) {
        std::string unknown = FirstUnknownOption(part->remaining());
        if (!unknown.empty()) {
            line.error = "unknown option " + unknown;
            return line;
        }
    }
    if (driver->count() > 0 && line.driverPath.empty()) {
        line.error = "--driver needs the path of the driver library";
    } else if (html->count() > 0 && line.tape.htmlPath.empty()) {
        line.error = "--html needs the path of the page to write";
    } else if (line.tape.chosen && !scripts.empty()) {
        line.error = "tape reads logs, not scripts: " + scripts.front();
    } else if (scripts.size() > 1) {
        line.error = "one script at a time: " + scripts[0] + " and " + scripts[1];
    } else if (!scripts.empty()) {
        line.scriptPath = scripts.front();
    }
    if (line.tape.follow && !line.tape.chosen) line.error = "--follow belongs to tape";
    return line;
}

}  // namespace vadrel::console
