/*
 * Fills the buffer from getrandom, which may deliver fewer bytes than asked for, so the loop goes
 * on behind those it has.
 */
#include <sys/random.h>

#include <cerrno>

#include "panel/panel_token.h"

namespace vadrel::console {

bool FillRandom(void *bytes, size_t size) {
    auto *out = static_cast<unsigned char *>(bytes);
    size_t got = 0;
    while (got < size) {
        ssize_t n = getrandom(out + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace vadrel::console
