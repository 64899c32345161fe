#include "tape_log_file.h"

#include <fstream>

#include "bench_requests.h"
#include "requests/request_document.h"

namespace vadrel::bench {

uint64_t WriteReceiptLog(const std::string &path, uint64_t bytes) {
    // The block exactly as the exchange log holds it: the heading, then the
    // request under the declaration it parsed with, then an empty line.
    const std::string block = "VadrelFiscalDocument " + std::string(65, '-') + "\r\n" +
                              ComposeSourceText(kUtf8Declaration, Receipt(10)) + "\r\n";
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
