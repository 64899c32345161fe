// A POS host for the panel's browser test: it calls the driver's exports as
// any host does, one command a line from standard input, and prints one
// answer a line. The driver keeps its files beside this program, so the test
// runs a copy of it in the host directory that the panel serves.
//
//   init N            -> result R
//   receipt N NAME    -> result R   (one item NAME at 150, paid in cash)
//   broken N NAME     -> result R   (a receipt cut off before its end: it does not load)
//   done N            -> done
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "VadrelTesting.h"

namespace {

void VADREL_CALL OnEvent(void *, int32_t, int32_t, int32_t, TDrvEvent *) {}

const char *const kParameters =
    "<Parameters><Parameter Name=\"PortName\" StringValue=\"COM1\"/>"
    "<Parameter Name=\"PortConfiguration\" StringValue=\"Baud=9600\"/></Parameters>";

std::string Receipt(const std::string &name) {
    return "<FiscalDocument DocType=\"RECEIPT\"><Receipt><Items><Item Name=\"" + name +
           "\" PricePerOne=\"150\" Quantity=\"1000\"/></Items><Payments><Payment TypeIndex=\"0\" "
           "Value=\"150\"/></Payments></Receipt></FiscalDocument>";
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command, name;
        int32_t device = 0;
        words >> command >> device >> name;
        if (command == "init") {
            std::cout << "result " << VadrelInit(device, kParameters, OnEvent, 0) << std::endl;
        } else if (command == "receipt") {
            TDeviceStatus status{};
            std::cout << "result " << VadrelFiscalDocument(device, Receipt(name).c_str(), &status, 0) << std::endl;
        } else if (command == "broken") {
            TDeviceStatus status{};
            const std::string request = Receipt(name);
            const std::string cut = request.substr(0, request.size() / 2);
            std::cout << "result " << VadrelFiscalDocument(device, cut.c_str(), &status, 0) << std::endl;
        } else if (command == "done") {
            VadrelDone(device);
            std::cout << "done" << std::endl;
        } else {
            std::cout << "unknown command " << command << std::endl;
        }
    }
    return 0;
}
