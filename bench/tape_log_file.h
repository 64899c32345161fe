// An exchange log of 10-item receipts written for the tape benchmarks, block
// by block as the driver writes it.
#pragma once

#include <cstdint>
#include <string>

namespace vadrel::bench {

// Writes blocks until the file holds at least `bytes`; answers how many.
uint64_t WriteReceiptLog(const std::string &path, uint64_t bytes);

}  // namespace vadrel::bench
