// Requests shared by the benchmarks.
#pragma once

#include <string>

namespace vadrel::bench {

std::string DeviceParameters();
// A balanced sales receipt with `items` items, a discount and two payments.
std::string Receipt(int items);
std::string TextDocument(int lines);

}  // namespace vadrel::bench
