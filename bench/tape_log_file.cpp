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

}  // namespace vadrel::bench
