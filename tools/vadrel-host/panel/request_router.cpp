/*
 * Maps a method and path to a PanelRoute without keeping any state. RouteRequest tries the page's
 * files first, then the fixed API paths, then the paths that carry a host number. Once a path is
 * known, ByMethod picks the call or reports WrongMethod; an unknown path or host returns the
 * default route, which is NotFound whatever the method.
 */
#include "panel/request_router.h"

#include <optional>

#include "panel/web/panel_assets.h"

namespace vadrel::console {
namespace {

using Call = PanelRoute::Call;

// Digits only, no sign and no leading zeros: one spelling per host.
std::optional<size_t> HostNumber(std::string_view text, size_t hosts) {
    // At most six digits keep the number at 999999 or below, so the sum below cannot overflow. "0"
    // is accepted, "01" is not.
    if (text.empty() || text.size() > 6 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    size_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<size_t>(c - '0');
    }
    if (number >= hosts) return std::nullopt;
    return number;
}

PanelRoute ByMethod(std::string_view method, size_t host,
                    std::initializer_list<std::pair<std::string_view, Call>> calls) {
    PanelRoute route;
    route.host = host;
    for (const auto &[allowed, call] : calls) {
        if (method == allowed) {
            route.call = call;
            return route;
        }
        // A PATCH on a fault path collects "PUT, DELETE". When a method matches, the list may be
        // left partly filled, so it is meaningful only with WrongMethod.
        route.allowed += (route.allowed.empty() ? "" : ", ") + std::string(allowed);
    }
    route.call = Call::WrongMethod;
    return route;
}

}  // namespace

bool IsAssetPath(std::string_view path) { return FindPanelAsset(path) != nullptr; }

PanelRoute RouteRequest(std::string_view method, std::string_view path, size_t hosts) {
    if (IsAssetPath(path)) return ByMethod(method, 0, {{"GET", Call::Asset}});
    if (path == "/api/panel") return ByMethod(method, 0, {{"GET", Call::Panel}});
    if (path == "/api/events") return ByMethod(method, 0, {{"GET", Call::Events}});
    if (path == "/api/tape") return ByMethod(method, 0, {{"GET", Call::Tape}});
    if (path == "/api/slip") return ByMethod(method, 0, {{"GET", Call::Slip}});
    if (path == "/api/search") return ByMethod(method, 0, {{"GET", Call::Search}});
    if (path == "/api/find") return ByMethod(method, 0, {{"GET", Call::Find}});
    constexpr std::string_view kHosts = "/api/hosts/";
    if (path.substr(0, kHosts.size()) != kHosts) return {};
    std::string_view rest = path.substr(kHosts.size());
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    std::optional<size_t> host = HostNumber(rest.substr(0, slash), hosts);
    if (!host) return {};
    // The slash stays with the call: "2/scenario/check" splits into host 2 and "/scenario/check".
    // The comparisons take the whole rest, so a trailing slash finds nothing.
    std::string_view call = rest.substr(slash);
    if (call == "/fault") return ByMethod(method, *host, {{"PUT", Call::SetFault}, {"DELETE", Call::ClearFault}});
    if (call == "/scenario")
        return ByMethod(method, *host, {{"PUT", Call::InstallScenario}, {"DELETE", Call::ClearScenario}});
    if (call == "/scenario/check") return ByMethod(method, *host, {{"POST", Call::CheckScenario}});
    return {};
}

}  // namespace vadrel::console
