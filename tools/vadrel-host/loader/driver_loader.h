// Loads the driver library at run time and finds its twelve exports by name,
// as a POS host does. The only part of the console that differs between the
// operating systems: driver_loader_posix.cpp and driver_loader_windows.cpp.
#pragma once

#include <memory>
#include <string>

#include "VadrelTesting.h"

namespace vadrel::console {

// The exports, typed from the host header so that each is called with its
// own calling convention (VadrelDone's register argument included).
struct DriverExports {
    decltype(&VadrelInit) init = nullptr;
    decltype(&VadrelDone) done = nullptr;
    decltype(&VadrelMaxProtocolSupported) maxProtocolSupported = nullptr;
    decltype(&VadrelGetStatus) getStatus = nullptr;
    decltype(&VadrelUnfiscalPrint) unfiscalPrint = nullptr;
    decltype(&VadrelFiscalDocument) fiscalDocument = nullptr;
    decltype(&VadrelProgram) program = nullptr;
    decltype(&VadrelGetOptions) getOptions = nullptr;
    decltype(&VadrelOpenDrawer) openDrawer = nullptr;
    decltype(&VadrelCustomerDisplay) customerDisplay = nullptr;
    decltype(&VadrelGetZReportData) getZReportData = nullptr;
    decltype(&VadrelGetLastLogicError) getLastLogicError = nullptr;
};

class DriverLibrary {
public:
    virtual ~DriverLibrary() = default;
    virtual const DriverExports &Exports() const = 0;
    // The path the library was loaded from.
    virtual const std::string &Path() const = 0;
};

// Fills `exports` by looking each name up; false, with `error` naming the
// first missing export, when one is absent. Shared by both loaders.
bool ResolveExports(void *(*lookup)(void *library, const char *name), void *library, DriverExports &exports,
                    std::string &error);

// The driver beside the console's executable (the build tree, the Windows
// packages) or, where none is there, the installed one in the lib directory.
std::string DefaultDriverPath();

// Null, with `error` saying why, when the library cannot be loaded or lacks
// one of the twelve exports. The library stays loaded until the process
// ends: unloading it would drop registered devices without saving them.
std::unique_ptr<DriverLibrary> LoadDriver(const std::string &path, std::string &error);

}  // namespace vadrel::console
