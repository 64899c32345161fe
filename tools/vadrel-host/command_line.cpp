/*
 * Turns the console's arguments into a CommandLine value and holds the usage and version texts.
 * One pass from left to right sets a field for each option and takes the one argument that is no
 * option as the script. The first mistake ends the pass with a message in `error`, and the fields
 * read before it stay set. Nothing is printed here, so a caller has to look at `error` itself.
 */
#include "command_line.h"

namespace vadrel::host {

// Plain text that the parser below does not consult: a new or changed option has to be edited in
// both places.
const char *const kUsage =
    "usage: vadrel-host [--driver PATH] [--json] [--receipts] [SCRIPT]\n"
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
    "  --version      the console's version\n"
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
    "Exit status: 0 every expectation met, 1 an expectation failed,\n"
    "2 a malformed line, a missing file or another error.\n";

// The pieces are joined at compile time, so VADREL_HOST_VERSION must expand to a quoted string
// literal.
const char *const kVersionText = "vadrel-host " VADREL_HOST_VERSION "\n";

CommandLine ParseCommandLine(const std::vector<std::string> &arguments) {
    CommandLine line;
    // Kept apart from scriptPath because an empty argument also counts as a script, and an empty
    // path could not show that one was given.
    bool scriptSeen = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            // The pass goes on, so "--help --bogus" returns with both `help` and `error` set.
            line.help = true;
        } else if (argument == "--version") {
            line.version = true;
        } else if (argument == "--json") {
            line.json = true;
        } else if (argument == "--receipts") {
            line.receipts = true;
        } else if (argument == "--driver") {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                line.error = "--driver needs the path of the driver library";
                return line;
            }
            // Stepping over the value keeps the loop from reading it again as the script. When
            // --driver is repeated, the last path wins.
            line.driverPath = arguments[++i];
        } else if (argument.rfind("--driver=", 0) == 0) {
            // 9 is the length of "--driver=", and the rest is kept whole, so "--driver=a=b" gives
            // "a=b".
            line.driverPath = argument.substr(9);
            if (line.driverPath.empty()) {
                line.error = "--driver needs the path of the driver library";
                return line;
            }
        } else if (argument.size() > 1 && argument[0] == '-') {
            // A lone "-" is too short for this branch and becomes the script path, which the usage
            // text defines as standard input.
            line.error = "unknown option " + argument;
            return line;
        } else if (scriptSeen) {
            line.error = "one script at a time: " + line.scriptPath + " and " + argument;
            return line;
        } else {
            line.scriptPath = argument;
            scriptSeen = true;
        }
    }
    return line;
}

}  // namespace vadrel::host
