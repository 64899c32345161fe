#include "tape_log_file.h"

#include <fstream>

#include "bench_requests.h"
#include "requests/request_document.h"

namespace vadrel::bench {

std::string ReceiptLogBlock() {
    // The heading, then the request under the declaration it parsed with,
    // then an empty line.
    return "VadrelFiscalDocument " + std::string(65, '-') + "\r\n" + ComposeSourceText(kUtf8Declaration, Receipt(10)) +
           "\r\n";
}

uint64_t WriteReceiptLog(const std::string &path, uint64_t bytes) {
    const std::string block = ReceiptLogBlock();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    uint64_t written = 0;
    uint64_t blocks = 0;
    while (written < bytes) {
        out << block;
        written += block.size();
        ++blocks;
    }
    return blocks;
}

std::string GiantReceiptLogBlock(int items) {
    std::string xml = "<FiscalDocument DocType=\"RECEIPT\">\n  <Receipt>\n    <Items>\n";
    long long total = 0;
    for (int i = 0; i < items; ++i) {
        long long price = 100 + i % 50;
        xml += "      <Item Name=\"&lt;b&gt;Tea &amp; &quot;Milk&quot; &apos;" + std::to_string(i) +
               "&apos; &lt;/b&gt;\" PricePerOne=\"" + std::to_string(price) + "\" Quantity=\"1000\"/>\n";
        total += price;
    }
    xml += "    </Items>\n    <Payments><Payment TypeIndex=\"0\" Value=\"" + std::to_string(total) +
           "\"/></Payments>\n  </Receipt>\n</FiscalDocument>\n";
    return "VadrelFiscalDocument " + std::string(65, '-') + "\r\n" + ComposeSourceText(kUtf8Declaration, xml) + "\r\n";
}

}  // namespace vadrel::bench
