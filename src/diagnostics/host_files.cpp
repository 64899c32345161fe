#include "diagnostics/host_files.h"

#include "platform/platform.h"

namespace vadrel {

const std::string &HostDir() {
    static const std::string directory = platform::HostDirectory();
    return directory;
}

}  // namespace vadrel
