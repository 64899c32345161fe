// A POS host for the panel's browser test: it calls the driver's exports as
// any host does, one command a line from standard input, and prints one
// answer a line. The driver keeps its files beside this program, so the test
// runs a copy of it in the host directory that the panel serves.
//
//   init N                  -> result R
//   receipt N NAME [PRICE]  -> result R   (one item NAME at PRICE, 150 if not given, paid in cash)
//   receipts N COUNT NAME   -> result R   (COUNT such receipts, NAME1 to NAMECOUNT; R the first
//                                          result that is not 0, else 0)
//   broken N NAME           -> result R   (a receipt cut off before its end: it does not load)
//   giant N COUNT NAME      -> result R   (one receipt of COUNT items, NAME1 to NAMECOUNT, at 1 each)
//   done N                  -> done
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

std::string Receipt(const std::string &name, const std::string &price = "150") {
    return "<FiscalDocument DocType=\"RECEIPT\"><Receipt><Items><Item Name=\"" + name + "\" PricePerOne=\"" + price +
           "\" Quantity=\"1000\"/></Items><Payments><Payment TypeIndex=\"0\" Value=\"" + price +
           "\"/></Payments></Receipt></FiscalDocument>";
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command, name, price;
        int32_t device = 0;
        words >> command >> device >> name >> price;
        if (command == "init") {
            std::cout << "result " << VadrelInit(device, kParameters, OnEvent, 0) << std::endl;
        } else if (command == "receipt") {
            TDeviceStatus status{};
            const std::string request = price.empty() ? Receipt(name) : Receipt(name, price);
            std::cout << "result " << VadrelFiscalDocument(device, request.c_str(), &status, 0) << std::endl;
        } else if (command == "receipts") {
            // receipts N COUNT NAME: the count came where a name goes.
            int32_t result = 0;
            const int count = std::stoi(name);
            for (int i = 1; i <= count; ++i) {
                TDeviceStatus status{};
                int32_t one = VadrelFiscalDocument(device, Receipt(price + std::to_string(i)).c_str(), &status, 0);
                if (result == 0) result = one;
            }
            std::cout << "result " << result << std::endl;
        } else if (command == "giant") {
            // giant N COUNT NAME: the count came where a name goes.
            const int count = std::stoi(name);
            std::string items;
            for (int i = 1; i <= count; ++i)
                items += "<Item Name=\"" + price + std::to_string(i) + "\" PricePerOne=\"1\" Quantity=\"1000\"/>";
            const std::string request = "<FiscalDocument DocType=\"RECEIPT\"><Receipt><Items>" + items +
                                        "</Items><Payments><Payment TypeIndex=\"0\" Value=\"" +
                                        std::to_string(count) + "\"/></Payments></Receipt></FiscalDocument>";
            TDeviceStatus status{};
            std::cout << "result " << VadrelFiscalDocument(device, request.c_str(), &status, 0) << std::endl;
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
