/*
 * Answers the panel's requests to view its hosts and to change their fault and scenario files. A
 * change is parsed from the request body, measured against the driver's size limit and only then
 * handed to the host's ControlDirectory; whatever comes of it passes through Changed, which picks
 * the HTTP status. An id is a position in hosts_ and is used unchecked, so callers must pass one
 * below the number of hosts.
 */
#include "panel/panel_api.h"

#include "files/driver_files.h"
#include "host_directory/host_directory.h"
#include "operations/scenario_file.h"
#include "operations/scenario_rules.h"
#include "panel/change_requests.h"
#include "platform/platform.h"

namespace vadrel::console {
namespace {

constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kConflict = 409;
constexpr int kServerError = 500;

// The scenario as the driver will read it: in its code page, within its size.
struct ScenarioBytes {
    std::string text;
    std::optional<ApiResponse> refusal;
};

// The size is taken after conversion because the limit is on the driver's bytes, and the two
// encodings differ: an e with an acute accent is two bytes in UTF-8 but one in Windows-1252. A
// text of exactly the limit passes. The text is filled in even when refused, so callers look at
// the refusal first.
ScenarioBytes ScenarioText(const std::string &utf8) {
    ScenarioBytes bytes;
    bytes.text = platform::Utf8ToAnsi(utf8);
    if (bytes.text.size() > kLargestScenarioFile) {
        bytes.refusal = ApiError(kBadRequest, "the scenario is " + std::to_string(bytes.text.size()) +
                                                  " bytes; the driver reads no file larger than " +
                                                  std::to_string(kLargestScenarioFile));
    }
    return bytes;
}

}  // namespace

ApiResponse ApiError(int status, const std::string &message) { return {status, JsonLine(Json{{"error", message}})}; }

PanelApi::PanelApi(std::vector<PanelHost> hosts) {
    for (PanelHost &host : hosts) {
        // Made before the host is moved into the entry; afterwards its directory string could no
        // longer be relied on.
        auto directory = std::make_unique<ControlDirectory>(host.directory);
        hosts_.push_back({std::move(host), std::move(directory)});
    }
}

std::string PanelApi::HostJson(size_t id) const {
    return JsonLine(HostView(hosts_[id].place, hosts_[id].directory->Access()));
}

ApiResponse PanelApi::Panel() const {
    Json hosts = Json::array();
    for (const Entry &host : hosts_) hosts.push_back(HostView(host.place, host.directory->Access()));
    return {200, JsonLine(Json{{"codes", ResultCodesView()}, {"hosts", hosts}})};
}

// On success the view is built after the file operation, so the reply already reflects the change.
ApiResponse PanelApi::Changed(size_t id, const ControlOutcome &outcome) const {
    switch (outcome.kind) {
    case ControlOutcome::Kind::Done:
        return {200, HostJson(id)};
    case ControlOutcome::Kind::Refused:
        return ApiError(kForbidden, outcome.message);
    case ControlOutcome::Kind::Gone:
        return ApiError(kConflict, outcome.message);
    case ControlOutcome::Kind::Failed:
        break;
    }
    // Failed leaves the switch to end here. Having no default lets a compiler warn when a new kind
    // is not handled.
    return ApiError(kServerError, outcome.message);
}

ApiResponse PanelApi::SetFault(size_t id, std::string_view body) {
    ReadChange<FaultChange> read = ReadFaultChange(body);
    if (!read.change) return ApiError(kBadRequest, read.error);
    std::string line = FaultFileLine(read.change->code, read.change->message);
    // The limit applies to the whole line as it would be written, not to the message alone.
    if (line.size() > kLongestFaultLine) {
        return ApiError(kBadRequest, "the fault line would be " + std::to_string(line.size()) +
                                         " bytes; the driver reads no more than " + std::to_string(kLongestFaultLine));
    }
    return Changed(id, hosts_[id].directory->Write(kFaultFileName, line));
}

ApiResponse PanelApi::ClearFault(size_t id) { return Changed(id, hosts_[id].directory->Remove(kFaultFileName)); }

ApiResponse PanelApi::CheckScenario(size_t, std::string_view body) const {
    ReadChange<ScenarioChange> read = ReadScenarioChange(body, false);
    if (!read.change) return ApiError(kBadRequest, read.error);
    ScenarioBytes bytes = ScenarioText(read.change->text);
    if (bytes.refusal) return *bytes.refusal;
    // Malformed lines are the result of a check, not its failure: they come with status 200, while
    // InstallScenario answers 400 for the same text.
    Json errors = ScenarioErrorsView(ParseScenarioRules(bytes.text).Problems);
    return {200, JsonLine(Json{{"errors", errors}})};
}

ApiResponse PanelApi::InstallScenario(size_t id, std::string_view body) {
    ReadChange<ScenarioChange> read = ReadScenarioChange(body, true);
    if (!read.change) return ApiError(kBadRequest, read.error);
    ScenarioBytes bytes = ScenarioText(read.change->text);
    if (bytes.refusal) return *bytes.refusal;
    std::vector<TScenarioProblem> problems = ParseScenarioRules(bytes.text).Problems;
    if (!problems.empty()) {
        Json refusal = {
            {"error", "the scenario has " + std::to_string(problems.size()) +
                          (problems.size() == 1 ? " malformed line" : " malformed lines") + ": not installed"},
            {"errors", ScenarioErrorsView(problems)}};
        return {kBadRequest, JsonLine(refusal)};
    }
    // A request without a stamp, or with force, replaces whatever is there. The conflict reply
    // carries the current stamp; sending the change again with it succeeds here if the file has
    // not changed since.
    if (read.change->stamp && !read.change->force) {
        std::string now = ReadScenarioFile(hosts_[id].place.directory).stamp;
        if (now != *read.change->stamp) {
            Json conflict = {{"error", "the scenario file changed on disk since it was loaded"}, {"stamp", now}};
            return {kConflict, JsonLine(conflict)};
        }
    }
    return Changed(id, hosts_[id].directory->Write(kScenarioFileName, bytes.text));
}

ApiResponse PanelApi::ClearScenario(size_t id) { return Changed(id, hosts_[id].directory->Remove(kScenarioFileName)); }

}  // namespace vadrel::console
