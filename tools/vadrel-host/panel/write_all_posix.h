// Writing a whole buffer to a descriptor on POSIX: the panel's own small
// files (the fault and scenario files, the page that opens the browser).
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace vadrel::console {

// Writes every byte, going on after a short write or an interrupted one;
// false on the first error.
inline bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace vadrel::console
