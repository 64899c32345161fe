#include "command_line/command_line.h"

#include <algorithm>

#include <CLI/CLI.hpp>

namespace vadrel::console {

const char *const kUsage =
    "usage: vadrel-host [--driver PATH] [--json] [--receipts] [SCRIPT]\n"
    "       vadrel-host tape [--follow] [--html FILE] [--json] [DIR...]\n"
    "       vadrel-host serve [--port N] [--bind ADDR] [--token-file FILE] [--open] [DIR...]\n"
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
    "serve: the live panel, a local web page per server with each host's paper\n"
    "tape as it prints, its counters, and the fault and scenario to set, check\n"
    "and clear. Each DIR is a host program's directory; without one, the\n"
    "console's own. It prints the address to open, with its secret token.\n"
    "  --port N       the port to listen on (default 8377; 0: any free port)\n"
    "  --bind ADDR    the address to listen on (default 127.0.0.1; any other warns)\n"
    "  --token-file FILE\n"
    "                 keep the token in FILE (made readable by you alone) and use\n"
    "                 it again at every start, so that pages left open survive a\n"
    "                 restart; without it, every start makes a new token\n"
    "  --open         open the page in the default browser\n"
    "\n"
    "Exit status: 0 every expectation met, 1 an expectation failed,\n"
    "2 a malformed line, a missing file or another error.\n";

const char *const kVersionText = "vadrel-host " VADREL_HOST_VERSION "\n";

namespace {

bool ParsePort(const std::string &text, uint16_t &port) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long value = std::stoul(text);
    if (value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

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

    CLI::App *serve = app.add_subcommand("serve");
    serve->set_help_flag();
    serve->allow_extras();
    serve->allow_windows_style_options(false);
    serve->add_flag("-h,--help", line.help);
    serve->add_flag("--open", line.serve.open);
    std::string port;
    CLI::Option *portOption = serve->add_option("--port", port);
    CLI::Option *bind = serve->add_option("--bind", line.serve.bind);
    CLI::Option *tokenFile = serve->add_option("--token-file", line.serve.tokenFile);
    serve->add_option("directories", line.serve.directories);

    // An empty "--driver=" counts as no option at all for CLI11.
    for (const std::string &argument : arguments) {
        if (argument == "--driver=") line.error = "--driver needs the path of the driver library";
        if (argument == "--html=") line.error = "--html needs the path of the page to write";
        if (argument == "--port=") line.error = "--port needs a number from 0 to 65535";
        if (argument == "--bind=") line.error = "--bind needs an IP address";
        if (argument == "--token-file=") line.error = "--token-file needs the path of the file to keep the token in";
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
        } else if (message.find("--port") != std::string::npos) {
            line.error = "--port needs a number from 0 to 65535";
        } else if (message.find("--bind") != std::string::npos) {
            line.error = "--bind needs an IP address";
        } else if (message.find("--token-file") != std::string::npos) {
            line.error = "--token-file needs the path of the file to keep the token in";
        } else {
            line.error = message;
        }
        return line;
    }
    line.tape.chosen = tape->parsed();
    line.serve.chosen = serve->parsed();
    for (CLI::App *part : {&app, tape, serve}) {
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
    } else if (portOption->count() > 0 && !ParsePort(port, line.serve.port)) {
        line.error = "--port needs a number from 0 to 65535, not " + port;
    } else if (bind->count() > 0 && line.serve.bind.empty()) {
        line.error = "--bind needs an IP address";
    } else if (tokenFile->count() > 0 && line.serve.tokenFile.empty()) {
        line.error = "--token-file needs the path of the file to keep the token in";
    } else if ((line.tape.chosen || line.serve.chosen) && !scripts.empty()) {
        line.error = std::string(line.tape.chosen ? "tape reads logs" : "serve shows hosts' directories") +
                     ", not scripts: " + scripts.front();
    } else if (scripts.size() > 1) {
        line.error = "one script at a time: " + scripts[0] + " and " + scripts[1];
    } else if (!scripts.empty()) {
        line.scriptPath = scripts.front();
    }
    if (line.tape.follow && !line.tape.chosen) line.error = "--follow belongs to tape";
    return line;
}

}  // namespace vadrel::console
