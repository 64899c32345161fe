/*
 * Decides whether a request's Host, Origin and token are accepted, and takes request targets
 * apart. The constructor builds the list of accepted names with their port once; HostAllowed and
 * OriginAllowed both go through Allowed, the latter after taking off the scheme, so the two follow
 * the same names. TokenAllowed leaves the comparison to SameSecret. The query functions keep no
 * state and work on the raw target.
 */
#include "panel/request_checks.h"

#include "panel/panel_token.h"
#include "text/ascii_text.h"

namespace vadrel::console {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow the percent sign: "%41" gives 4 * 16 + 1 = 65, "A", while
        // "%4" at the end or "%zz" stays as written.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = HexValue(text[i + 1]);
            int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i] == '+' ? ' ' : text[i];
    }
    return out;
}

bool AnyEqualsIgnoringCase(const std::vector<std::string> &values, std::string_view text) {
    for (const std::string &value : values) {
        if (EqualsIgnoringAsciiCase(value, text)) return true;
    }
    return false;
}

}  // namespace

RequestChecks::RequestChecks(const std::string &address, uint16_t port, std::string token,
                             std::vector<std::string> names)
        : port_(port), token_(std::move(token)) {
    const std::string suffix = ":" + std::to_string(port);
    names.insert(names.begin(), {std::string("127.0.0.1"), std::string("localhost"), address});
    for (const std::string &name : names) {
        // An empty name would put a bare ":8080" on the list, and a Host header without any name
        // would then match.
        if (name.empty()) continue;
        hosts_.push_back(name + suffix);
        // A browser leaves out the port that its scheme implies.
        if (port == 80) hosts_.push_back(name);
    }
}

bool RequestChecks::Allowed(std::string_view host, std::string_view local) const {
    if (AnyEqualsIgnoringCase(hosts_, host)) return true;
    if (local.empty() || host.size() < local.size() || !EqualsIgnoringAsciiCase(host.substr(0, local.size()), local))
        return false;
    std::string_view port = host.substr(local.size());
    return port == ":" + std::to_string(port_) || (port.empty() && port_ == 80);
}

bool RequestChecks::HostAllowed(std::string_view host, std::string_view local) const { return Allowed(host, local); }

bool RequestChecks::OriginAllowed(std::optional<std::string_view> origin, std::string_view local) const {
    if (!origin) return true;
    constexpr std::string_view kScheme = "http://";
    // Something must follow the scheme, and the "null" that browsers send for an opaque origin
    // fails here as well.
    if (origin->size() <= kScheme.size() || !EqualsIgnoringAsciiCase(origin->substr(0, kScheme.size()), kScheme))
        return false;
    return Allowed(origin->substr(kScheme.size()), local);
}

bool RequestChecks::TokenAllowed(std::optional<std::string_view> token) const {
    return token && SameSecret(*token, token_);
}

std::string_view TargetPath(std::string_view target) { return target.substr(0, target.find('?')); }

std::optional<std::string> QueryParameter(std::string_view target, std::string_view name) {
    size_t question = target.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(question + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        size_t equals = pair.find('=');
        // Names are compared after decoding and the first match wins. A name without "=" counts as
        // present with an empty value, unlike one that is absent.
        if (PercentDecoded(pair.substr(0, equals)) == name)
            return equals == std::string_view::npos ? std::string() : PercentDecoded(pair.substr(equals + 1));
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }
    return std::nullopt;
}

}  // namespace vadrel::console
