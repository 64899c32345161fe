// The checks every request passes before anything is read or written for it:
// the Host header (a page of another site that renamed itself to our address
// must not be served), the token on every API call, and the Origin of every
// call that changes a file (another site's page must not make one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vadrel::console {

class RequestChecks {
public:
    // `address`: the address the server listens on, as a URL writes it
    // ("127.0.0.1", "[::1]", "192.168.1.5").
    RequestChecks(const std::string &address, uint16_t port, std::string token);

    // The Host header names the listening address, 127.0.0.1 or localhost, with the port.
    bool HostAllowed(std::string_view host) const;
    // An absent Origin (a tool, not a browser) or one of this server's own.
    bool OriginAllowed(std::optional<std::string_view> origin) const;
    bool TokenAllowed(std::optional<std::string_view> token) const;

    const std::string &Token() const { return token_; }

private:
    std::vector<std::string> hosts_;  // lower case, each with its port
    uint16_t port_;
    std::string token_;
};

// The path of a request target, without its query.
std::string_view TargetPath(std::string_view target);
// One parameter of the target's query, percent-decoded; nothing when absent.
std::optional<std::string> QueryParameter(std::string_view target, std::string_view name);

}  // namespace vadrel::console
