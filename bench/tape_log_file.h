// An exchange log of 10-item receipts written for the tape benchmarks, block
// by block as the driver writes it.
#pragma once

#include <cstdint>
#include <string>

namespace vadrel::bench {

// One block of a 10-item receipt, exactly as the exchange log holds it.
std::string ReceiptLogBlock();

// Writes blocks until the file holds at least `bytes`; answers how many.
uint64_t WriteReceiptLog(const std::string &path, uint64_t bytes);

// One block of a receipt of `items` items whose names are full of what HTML
// escapes (<, >, &, " and '), balanced, as the exchange log holds it.
std::string GiantReceiptLogBlock(int items);

}  // namespace vadrel::bench
