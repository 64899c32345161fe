// The panel's secret. Every API request must carry it, reading included (the
// tape shows what the host printed), so a page of another site cannot use the
// panel even when it guesses the port. It comes from the operating system's
// random source (random_source_posix.cpp, random_source_windows.cpp), never
// from a generator seeded by the clock.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vadrel::console {

// Fills `size` bytes from the operating system's random source; false when
// the source gives none.
bool FillRandom(void *bytes, size_t size);

// 32 random bytes as 64 lower-case hexadecimal digits; empty when the random
// source fails.
std::string MakePanelToken();

// Whether `given` is the secret, in a time that does not tell how much of it
// was right.
bool SameSecret(std::string_view given, std::string_view secret);

}  // namespace vadrel::console
