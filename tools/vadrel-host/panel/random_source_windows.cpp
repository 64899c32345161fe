/*
 * Fills the buffer from the system's preferred generator, in pieces of at most 65536 bytes so that
 * each length fits the ULONG parameter.
 */
#include <windows.h>
#include <bcrypt.h>

#include "panel/panel_token.h"

namespace vadrel::console {

bool FillRandom(void *bytes, size_t size) {
    auto *out = static_cast<unsigned char *>(bytes);
    while (size > 0) {
        ULONG piece = size > 0x10000 ? 0x10000 : static_cast<ULONG>(size);
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
        out += piece;
        size -= piece;
    }
    return true;
}

}  // namespace vadrel::console
