// Which call a request is, from its method and path alone: the page's own
// files, or one of the API's calls with the host it names by number.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vadrel::console {

struct PanelRoute {
    enum class Call {
        Asset,  // the page, its style or its script: no token needed
        Panel,
        Events,
        Tape,
        Slip,
        Search,
        Find,
        SetFault,
        ClearFault,
        CheckScenario,
        InstallScenario,
        ClearScenario,
        NotFound,
        WrongMethod,
    };
    Call call = Call::NotFound;
    size_t host = 0;
    std::string allowed;  // WrongMethod: the methods the path takes, for the Allow header
    bool Api() const { return call != Call::Asset; }
    bool Changes() const {
        return call == Call::SetFault || call == Call::ClearFault || call == Call::InstallScenario ||
               call == Call::ClearScenario || call == Call::CheckScenario;
    }
};

// `path` without its query. Host numbers beyond `hosts` find nothing.
PanelRoute RouteRequest(std::string_view method, std::string_view path, size_t hosts);

// Whether the page's files answer `path` (the page helper's asset table decides).
bool IsAssetPath(std::string_view path);

}  // namespace vadrel::console
