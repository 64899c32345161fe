#include "loader/driver_loader.h"

namespace vadrel::console {
namespace {

template <class Function>
bool Find(void *(*lookup)(void *, const char *), void *library, const char *name, Function &slot, std::string &error) {
    void *address = lookup(library, name);
    if (!address) {
        error = std::string("the driver has no export ") + name;
        return false;
    }
    slot = reinterpret_cast<Function>(address);
    return true;
}

}  // namespace

bool ResolveExports(void *(*lookup)(void *, const char *), void *library, DriverExports &e, std::string &error) {
    return Find(lookup, library, "VadrelInit", e.init, error) && Find(lookup, library, "VadrelDone", e.done, error) &&
           Find(lookup, library, "VadrelMaxProtocolSupported", e.maxProtocolSupported, error) &&
           Find(lookup, library, "VadrelGetStatus", e.getStatus, error) &&
           Find(lookup, library, "VadrelUnfiscalPrint", e.unfiscalPrint, error) &&
           Find(lookup, library, "VadrelFiscalDocument", e.fiscalDocument, error) &&
           Find(lookup, library, "VadrelProgram", e.program, error) &&
           Find(lookup, library, "VadrelGetOptions", e.getOptions, error) &&
           Find(lookup, library, "VadrelOpenDrawer", e.openDrawer, error) &&
           Find(lookup, library, "VadrelCustomerDisplay", e.customerDisplay, error) &&
           Find(lookup, library, "VadrelGetZReportData", e.getZReportData, error) &&
           Find(lookup, library, "VadrelGetLastLogicError", e.getLastLogicError, error);
}

}  // namespace vadrel::console
