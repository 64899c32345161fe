#include "operations/programming.h"

#include <memory>

#include "driver/device_table.h"
#include "driver/result_codes.h"
#include "operations/device_request.h"
#include "operations/scenario_calls.h"
#include "requests/node_access.h"

namespace vadrel {
namespace {

// The settings a real device would take. The emulated device has no clock,
// tax table or department table: each value is read and dropped, and none
// of them (a rate outside 0 to 65535 included) can fail the request.
void ReadSettings(const TNode *root) {
    for (const TNode *child = root ? root->FirstChild : nullptr; child; child = child->NextSibling) {
        if (NodeNameIs(*child, "ProgramDateTime")) {
            [[maybe_unused]] bool fromSystemClock = EqualsIgnoringAsciiCase(GetAttrText(*child, "Source"), "SYSTEM");
        } else if (NodeNameIs(*child, "ProgramTaxes")) {
            for (const TNode *tax = child->FirstChild; tax; tax = tax->NextSibling) {
                [[maybe_unused]] std::string_view name = GetAttrText(*tax, "TaxName");
                [[maybe_unused]] int64_t rate = GetAttrInt64(*tax, "RateValue", 1300);
            }
        } else if (NodeNameIs(*child, "ProgramDepartments")) {
            std::string_view defaultName = GetAttrText(*child, "DefaultDepartmentName");
            for (const TNode *department = child->FirstChild; department; department = department->NextSibling) {
                std::string_view name = GetAttrText(*department, "Name");
                [[maybe_unused]] std::string_view effective = name.empty() ? defaultName : name;
            }
        }
    }
}

}  // namespace

int32_t ProgramDevice(int32_t deviceNumber, const char *request, TEventQueue &events) {
    std::unique_ptr<TRequestDocument> document;
    {
        platform::HoldShared table(g_tableLock);
        if (g_deviceTable.empty()) return kResultDeviceNotReady;
        size_t index = FindDeviceIndex(deviceNumber);
        document = LoadDeviceRequest(request, index, events);
        if (!document) return kResultInvalidXml;
    }
    if (auto failed = ApplyScenario(TScenarioExport::Program, deviceNumber, events)) return *failed;
    ReadSettings(GetRootElement(*document));
    return kResultOk;
}

}  // namespace vadrel
