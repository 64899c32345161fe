#include "panel/control_files.h"

#include "panel/panel_token.h"

namespace vadrel::console {

ControlOutcome NotRegularFile(const std::string &path) {
    return {ControlOutcome::Kind::Refused,
            path + " is not a regular file (a link, a directory or another kind of file): left as it is"};
}

ControlOutcome DirectoryGone(const std::string &directory) {
    return {ControlOutcome::Kind::Gone,
            "the host directory " + directory +
                " is not there any more (moved or removed since the panel started): nothing was written; "
                "make the directory again at that path and the panel writes there"};
}

std::string ControlTemporaryName(const char *name) {
    // Should the random source fail, the name is still created only where
    // nothing stands, so a guessed name gets nothing but a refused write.
    unsigned char bytes[8] = {};
    FillRandom(bytes, sizeof bytes);
    std::string suffix;
    for (unsigned char byte : bytes) suffix += "0123456789abcdef"[byte >> 4], suffix += "0123456789abcdef"[byte & 15];
    return std::string(".") + name + "." + suffix + ".tmp";
}

}  // namespace vadrel::console
