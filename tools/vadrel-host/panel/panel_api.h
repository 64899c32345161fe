// The calls of the panel's HTTP interface that read and change a host's
// files, without the network: JSON in, status and JSON out. The listener and
// the sessions carry them; the tests call them directly as well.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "panel/control_files.h"
#include "panel/host_view.h"

namespace vadrel::console {

struct ApiResponse {
    int status = 200;
    std::string body;  // JSON
};

// {"error": message}, with `status`.
ApiResponse ApiError(int status, const std::string &message);

class PanelApi {
public:
    explicit PanelApi(std::vector<PanelHost> hosts);

    size_t HostCount() const { return hosts_.size(); }
    const PanelHost &Host(size_t id) const { return hosts_[id].place; }
    DirectoryAccess Access(size_t id) const { return hosts_[id].directory->Access(); }
    // One host's view, on one line.
    std::string HostJson(size_t id) const;

    // GET /api/panel
    ApiResponse Panel() const;
    // PUT and DELETE /api/hosts/ID/fault
    ApiResponse SetFault(size_t id, std::string_view body);
    ApiResponse ClearFault(size_t id);
    // POST /api/hosts/ID/scenario/check
    ApiResponse CheckScenario(size_t id, std::string_view body) const;
    // PUT and DELETE /api/hosts/ID/scenario
    ApiResponse InstallScenario(size_t id, std::string_view body);
    ApiResponse ClearScenario(size_t id);

private:
    struct Entry {
        PanelHost place;
        std::unique_ptr<ControlDirectory> directory;
    };
    ApiResponse Changed(size_t id, const ControlOutcome &outcome) const;

    std::vector<Entry> hosts_;
};

}  // namespace vadrel::console
