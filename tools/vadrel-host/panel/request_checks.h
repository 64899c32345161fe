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
    // ("127.0.0.1", "[::1]", "192.168.1.5"). `names`: host names it answers
    // to besides (the machine's own name, when it listens beyond loopback).
    RequestChecks(const std::string &address, uint16_t port, std::string token, std::vector<std::string> names = {});

    // The Host header names, with the port, 127.0.0.1, localhost, the
    // listening address, one of `names`, or `local`: the address the
    // connection reached, as a URL writes it (a browser that was given an
    // address of this machine sends it; another site's name, which may
    // lead here through DNS, never matches). Whole names only, and a name
    // without a port only on port 80, which a browser leaves out.
    bool HostAllowed(std::string_view host, std::string_view local = {}) const;
    // An absent Origin (a tool, not a browser) or one of this server's own,
    // by the same names.
    bool OriginAllowed(std::optional<std::string_view> origin, std::string_view local = {}) const;
    bool TokenAllowed(std::optional<std::string_view> token) const;

    const std::string &Token() const { return token_; }

private:
    bool Allowed(std::string_view host, std::string_view local) const;

    std::vector<std::string> hosts_;  // each with its port, and without it on port 80
    uint16_t port_;
    std::string token_;
};

// The path of a request target, without its query.
std::string_view TargetPath(std::string_view target);
// One parameter of the target's query, percent-decoded; nothing when absent.
std::optional<std::string> QueryParameter(std::string_view target, std::string_view name);

}  // namespace vadrel::console
