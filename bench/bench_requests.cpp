#include "bench_requests.h"

namespace vadrel::bench {

std::string DeviceParameters() {
    return "<Parameters><Parameter Name=\"PortName\" StringValue=\"COM1\"/>"
           "<Parameter Name=\"PortConfiguration\" StringValue=\"Baud=9600; Parity=N\"/></Parameters>";
}

std::string Receipt(int items) {
    std::string xml =
        "<FiscalDocument DocType=\"RECEIPT\">\n  <Header><Operator Name=\"Cashier 1\"/></Header>\n"
        "  <Receipt>\n    <Items>\n";
    long long total = 0;
    for (int i = 0; i < items; ++i) {
        long long price = 100 + i;
        xml += "      <Item Name=\"Article number " + std::to_string(i) + "\" PricePerOne=\"" + std::to_string(price) +
               "\" Quantity=\"2000\">\n        <Taxes><Tax TaxIndex=\"1\"/></Taxes>\n      </Item>\n";
        total += price * 2;
    }
    xml += "    </Items>\n    <Discounts><Discount Name=\"Card\" Value=\"-10\"/></Discounts>\n    <Payments>\n";
    total -= 10;
    xml += "      <Payment TypeIndex=\"0\" Value=\"" + std::to_string(total - total / 2) + "\"/>\n";
    xml += "      <Payment TypeIndex=\"1\" Value=\"" + std::to_string(total / 2) + "\"/>\n";
    xml += "    </Payments>\n  </Receipt>\n</FiscalDocument>\n";
    return xml;
}

std::string TextDocument(int lines) {
    std::string xml = "<UnfiscalDocument CutAfter=\"1\">\n";
    for (int i = 0; i < lines; ++i) xml += "  <TextLine Text=\"Line " + std::to_string(i) + " of the slip\"/>\n";
    xml += "  <BarCode Type=\"EAN13\" Value=\"4600000000000\"/>\n</UnfiscalDocument>\n";
    return xml;
}

}  // namespace vadrel::bench
