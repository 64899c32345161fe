#include "panel/serve_command.h"

#include <csignal>
#include <filesystem>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/thread_pool.hpp>

#include "files/driver_files.h"
#include "panel/listener.h"
#include "panel/log_follower.h"
#include "panel/open_browser.h"
#include "panel/panel_api.h"
#include "panel/panel_hub.h"
#include "panel/panel_token.h"
#include "panel/token_file.h"
#include "tape/tape_source.h"

namespace vadrel::console {

namespace net = boost::asio;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 2;
// Pages with a live tape open at once.
constexpr size_t kEventClientLimit = 32;

bool IsDirectory(const std::string &path) {
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::path(path), error);
}

// The address as a URL writes it; an address that means "every interface"
// is reached at 127.0.0.1.
std::string UrlHost(const net::ip::address &address) {
    if (address.is_unspecified()) return "127.0.0.1";
    return UrlAddress(address);
}

}  // namespace

int RunServe(const ServeCommand &command, std::ostream &out, std::ostream &err) {
    std::vector<PanelHost> hosts;
    std::vector<std::string> directories = command.directories;
    if (directories.empty()) directories.push_back(DriverFilesDirectory());
    for (const std::string &directory : directories) {
        if (!IsDirectory(directory)) {
            err << "vadrel-host: not a directory: " << directory << "\n";
            return kExitError;
        }
        TapeLocation location = LocateTape(directory, directory);
        hosts.push_back({hosts.size(), location.host, location.directory});
    }

    boost::system::error_code failure;
    net::ip::address address = net::ip::make_address(command.bind, failure);
    if (failure) {
        err << "vadrel-host: --bind needs an IP address, not " << command.bind << "\n";
        return kExitError;
    }
    if (command.bind != kDefaultPanelAddress) {
        err << "vadrel-host: warning: listening on " << command.bind << ", not " << kDefaultPanelAddress
            << ": whoever reaches that address and learns the token can read the tapes and change the faults "
               "and scenarios\n";
    }
    std::string token;
    std::string tokenNote;  // where the token came from, when it is kept in a file
    if (!command.tokenFile.empty()) {
        KeptToken kept = KeepTokenInFile(command.tokenFile);
        if (!kept.error.empty()) {
            err << "vadrel-host: " << kept.error << "\n";
            return kExitError;
        }
        token = kept.token;
        tokenNote = (kept.made ? "  token made and kept in " : "  token read from ") + command.tokenFile + "\n";
    } else {
        token = MakePanelToken();
    }
    if (token.empty()) {
        err << "vadrel-host: the operating system's random source gave no token\n";
        return kExitError;
    }

    net::io_context io{1};
    // Beyond loopback the panel answers to the address a browser reached and
    // to this machine's name (asked once the I/O context has readied the
    // sockets); on loopback, to loopback names only, so that another site's
    // name that leads here through DNS is refused.
    std::vector<std::string> names;
    if (!address.is_loopback()) {
        std::string name = net::ip::host_name(failure);
        if (!failure && !name.empty()) names.push_back(name);
    }
    net::thread_pool tapeReaders{1};
    PanelApi api(std::move(hosts));
    PanelHub hub(io, api, kEventClientLimit);
    // The checks need the port, which is known once the listener is open.
    PanelContext context{RequestChecks("", 0, ""), api, hub, tapeReaders};
    auto listener = std::make_shared<Listener>(io, context);
    std::string error;
    if (!listener->Open(net::ip::tcp::endpoint(address, command.port), error)) {
        err << "vadrel-host: cannot listen on " << command.bind << " port " << command.port << ": " << error << "\n";
        return kExitError;
    }
    const uint16_t port = listener->Port();
    const std::string urlHost = UrlHost(address);
    context.checks = RequestChecks(urlHost, port, token, names);

    LogFollower follower(api, hub);
    follower.Start();
    listener->Start();
    hub.Broadcaster().StartKeepAlive();

    net::signal_set stops(io, SIGINT, SIGTERM);
    stops.async_wait([&](const boost::system::error_code &, int) {
        listener->Stop();
        hub.Broadcaster().CloseAll();
        io.stop();
    });

    const std::string url = "http://" + urlHost + ":" + std::to_string(port) + "/?token=" + token;
    if (!names.empty()) {
        err << "vadrel-host: from other machines, open http://" << names.front() << ":" << port
            << "/ or this machine's address with the same port, and the token\n";
    }
    out << "Panel: " << url << "\n" << tokenNote;
    for (size_t id = 0; id < api.HostCount(); ++id)
        out << "  host " << id << ": " << api.Host(id).name << "  (" << api.Host(id).directory << ")\n";
    out.flush();
    // Removes its page when the server stops.
    BrowserOpener opener;
    std::string openError;
    if (command.open && !opener.Open(url, openError))
        err << "vadrel-host: no browser could be started (" << openError << "): open the address above\n";

    io.run();
    follower.Stop();
    tapeReaders.join();
    err << "vadrel-host: panel stopped\n";
    return kExitOk;
}

}  // namespace vadrel::console
