// The live panel's server, measured from outside as a browser meets it:
//
//   panel_bench CONSOLE latency [CLIENTS] [BLOCKS]
//     from the last byte of a block appended to a host's exchange log to its
//     slip arriving at each of CLIENTS (10) connected event streams, over
//     BLOCKS (40) blocks appended one at a time: the median and the spread.
//   panel_bench CONSOLE memory [MEGABYTES]
//     a host whose log holds MEGABYTES (200) of 10-item receipts: how long the
//     first page and the first /api/panel take to answer, how long the first
//     event stream takes to deliver the newest slips, and the server's peak
//     resident memory after that and a walk back through older slips.
//   panel_bench CONSOLE scale [MEGABYTES]
//     a host whose log holds MEGABYTES (1024) of 10-item receipts: from
//     `serve` starting to the first slip on an event stream opened as soon
//     as the address is printed; one page of 100 older slips from the log's
//     first tenth; when the count is known; the server's peak memory.
//   panel_bench CONSOLE giant [RECEIPTS] [ITEMS] [PAGES]
//     a host whose log holds RECEIPTS (40) receipts of ITEMS (5,000) items
//     each, named with what HTML escapes, with PAGES (8) event streams
//     connected and one page of 1,000 older slips read: the server's peak
//     resident memory, and how many streams are still connected afterwards.
//
// Prints the figures; exits 1 when one misses its target (a median under
// 300 ms; under 1 s for the page and the panel; under 50 MB of memory; the
// first slip under 300 ms and the older page under 100 ms over 1 GB; under
// 64 MB with every stream still connected for the giant receipts).
// Linux only: it reads the server's memory from /proc.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tape_log_file.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

const char *const kLogName = "VadrelTestingDriver.log";

// `vadrel-host serve --port 0 DIR`, with the port and token it printed.
class Server {
public:
    Server(const std::string &console, const std::string &directory) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
        started_ = Clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(pipeEnds[1], 1);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            execl(console.c_str(), console.c_str(), "serve", "--port", "0", directory.c_str(), nullptr);
            _exit(127);
        }
        close(pipeEnds[1]);
        FILE *out = fdopen(pipeEnds[0], "r");
        char line[4096];
        const std::regex url(R"(https?://[^/\s]+:(\d+)/\S*token=([0-9A-Za-z_-]+))");
        while (fgets(line, sizeof line, out)) {
            std::cmatch match;
            if (std::regex_search(line, match, url)) {
                port_ = std::stoi(match[1]);
                token_ = match[2];
                ready_ = Clock::now();
                break;
            }
        }
        output_ = out;
        if (port_ == 0) throw std::runtime_error("the server printed no address");
    }
    ~Server() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        if (output_) fclose(output_);
    }
    int Port() const { return port_; }
    Clock::time_point Started() const { return started_; }
    const std::string &Token() const { return token_; }
    double StartMilliseconds() const { return Milliseconds(ready_ - started_); }
    long PeakKilobytes() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    FILE *output_ = nullptr;
    int port_ = 0;
    std::string token_;
    Clock::time_point started_, ready_;
};

int Connect(int port) {
    int socketFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to the server");
    return socketFd;
}

void Send(int socketFd, const std::string &text) {
    for (size_t at = 0; at < text.size();) {
        ssize_t sent = send(socketFd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (sent <= 0) throw std::runtime_error("send failed");
        at += static_cast<size_t>(sent);
    }
}

std::string Request(const Server &server, const std::string &target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
           "\r\nX-Vadrel-Token: " + server.Token() + "\r\nConnection: close\r\n\r\n";
}

// One whole answer to a GET (the server closes the connection after it, as
// asked): its status line and how long it took.
struct Answer {
    std::string statusLine;
    size_t bytes = 0;
    double milliseconds = 0;
};

Answer Get(const Server &server, const std::string &target) {
    Clock::time_point start = Clock::now();
    int socketFd = Connect(server.Port());
    Send(socketFd, Request(server, target));
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = recv(socketFd, buffer, sizeof buffer, 0)) > 0;) text.append(buffer, got);
    close(socketFd);
    Answer answer;
    answer.milliseconds = Milliseconds(Clock::now() - start);
    answer.statusLine = text.substr(0, text.find("\r\n"));
    answer.bytes = text.size();
    return answer;
}

// A connected event stream that counts the slips it has received.
struct Listener {
    int socketFd = -1;
    uint64_t slips = 0;
    uint64_t numbered = 0;  // notes that the count is known
    bool closed = false;
    std::string tail;  // the last bytes read, so that a marker split across reads is found
};

constexpr std::string_view kSlipMarker = "event: slip\n";
constexpr std::string_view kNumberedMarker = "\"numbered\":true";

// Reads what is there; false when the server closed the stream.
bool ReadEventsIfOpen(Listener &listener) {
    char buffer[65536];
    ssize_t got = recv(listener.socketFd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got == 0) {
        listener.closed = true;
        return false;
    }
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    std::string text = listener.tail + std::string(buffer, static_cast<size_t>(got));
    for (size_t at = text.find(kSlipMarker); at != std::string::npos; at = text.find(kSlipMarker, at + 1))
        ++listener.slips;
    for (size_t at = text.find(kNumberedMarker); at != std::string::npos; at = text.find(kNumberedMarker, at + 1))
        ++listener.numbered;
    // Keep fewer bytes than the longest marker, so that no marker is counted twice.
    size_t keep = std::max(kSlipMarker.size(), kNumberedMarker.size()) - 1;
    listener.tail = text.substr(text.size() - std::min(text.size(), keep));
    return true;
}

void ReadEvents(Listener &listener) {
    if (!ReadEventsIfOpen(listener)) throw std::runtime_error("the server closed an event stream");
}

// Waits until every listener has `slips` slips; answers when each got there
// (or throws after `patience`).
std::vector<Clock::time_point> AwaitSlips(std::vector<Listener> &listeners, uint64_t slips,
                                          std::chrono::milliseconds patience) {
    std::vector<Clock::time_point> arrived(listeners.size());
    Clock::time_point deadline = Clock::now() + patience;
    for (;;) {
        bool all = true;
        for (size_t i = 0; i < listeners.size(); ++i) {
            if (listeners[i].slips >= slips && arrived[i] == Clock::time_point{}) arrived[i] = Clock::now();
            all = all && listeners[i].slips >= slips;
        }
        if (all) return arrived;
        if (Clock::now() > deadline) throw std::runtime_error("the slips did not arrive in time");
        std::vector<pollfd> waiting;
        for (const Listener &listener : listeners) waiting.push_back({listener.socketFd, POLLIN, 0});
        poll(waiting.data(), waiting.size(), 50);
        for (size_t i = 0; i < listeners.size(); ++i) {
            if (waiting[i].revents) ReadEvents(listeners[i]);
        }
    }
}

std::vector<Listener> Listen(const Server &server, int clients) {
    std::vector<Listener> listeners(static_cast<size_t>(clients));
    for (Listener &listener : listeners) {
        listener.socketFd = Connect(server.Port());
        Send(listener.socketFd, Request(server, "/api/events?token=" + server.Token()));
    }
    return listeners;
}

void AppendBlock(const std::string &log, const std::string &block) {
    int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0 || write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
        throw std::runtime_error("cannot append to the log");
    close(fd);
}

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

std::string TemporaryHost() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vadrel-panel-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
    return pattern + "/";
}

int Latency(const std::string &console, int clients, int blocks) {
    const std::string directory = TemporaryHost();
    const std::string log = directory + kLogName;
    const std::string block = vadrel::bench::ReceiptLogBlock();
    constexpr int kFirstBlocks = 5;
    for (int i = 0; i < kFirstBlocks; ++i) AppendBlock(log, block);
    std::vector<double> latencies;
    {
        Server server(console, directory);
        std::vector<Listener> listeners = Listen(server, clients);
        AwaitSlips(listeners, kFirstBlocks, std::chrono::seconds(30));
        for (int i = 0; i < blocks; ++i) {
            // Spaced unevenly, so that the blocks do not keep step with any
            // period of the server's own.
            std::this_thread::sleep_for(std::chrono::milliseconds(150 + (i * 37) % 100));
            AppendBlock(log, block);
            Clock::time_point written = Clock::now();
            auto arrived = AwaitSlips(listeners, static_cast<uint64_t>(kFirstBlocks + i + 1), std::chrono::seconds(10));
            for (Clock::time_point at : arrived) latencies.push_back(Milliseconds(at - written));
        }
        for (Listener &listener : listeners) close(listener.socketFd);
    }
    std::filesystem::remove_all(directory);
    const double median = Percentile(latencies, 0.5);
    std::printf(
        "panel: block's last byte to the slip in each of %d event streams, %d blocks: median %.1f ms, "
        "10th percentile %.1f ms, 90th %.1f ms, slowest %.1f ms\n",
        clients, blocks, median, Percentile(latencies, 0.1), Percentile(latencies, 0.9), Percentile(latencies, 1.0));
    return median < 300 ? 0 : 1;
}

int Memory(const std::string &console, long megabytes) {
    const std::string directory = TemporaryHost();
    const uint64_t blocks =
        vadrel::bench::WriteReceiptLog(directory + kLogName, static_cast<uint64_t>(megabytes) << 20);
    int status = 0;
    {
        Server server(console, directory);
        Answer page = Get(server, "/");
        Answer panel = Get(server, "/api/panel?token=" + server.Token());
        std::printf(
            "panel over a %ld MB log (%llu blocks): address printed %.0f ms after start; first page %.1f ms "
            "(%s, %zu bytes), first /api/panel %.1f ms (%s)\n",
            megabytes, static_cast<unsigned long long>(blocks), server.StartMilliseconds(), page.milliseconds,
            page.statusLine.c_str(), page.bytes, panel.milliseconds, panel.statusLine.c_str());
        if (page.statusLine.find(" 200") == std::string::npos || panel.statusLine.find(" 200") == std::string::npos)
            status = 2;
        if (page.milliseconds >= 1000 || panel.milliseconds >= 1000) status = std::max(status, 1);

        Clock::time_point start = Clock::now();
        std::vector<Listener> listeners = Listen(server, 1);
        const uint64_t newest = std::min<uint64_t>(blocks, 1000);
        AwaitSlips(listeners, newest, std::chrono::seconds(120));
        std::printf("panel: the first event stream delivered the newest %llu slips in %.0f ms\n",
                    static_cast<unsigned long long>(newest), Milliseconds(Clock::now() - start));
        // A walk back through older slips, a page of 1,000 at a time.
        start = Clock::now();
        uint64_t before = blocks + 1 > newest ? blocks + 1 - newest : 1;
        int pages = 0;
        for (; pages < 5 && before > 1; ++pages, before = before > 1000 ? before - 1000 : 1) {
            Answer older = Get(
                server, "/api/tape?host=0&count=1000&before=" + std::to_string(before) + "&token=" + server.Token());
            if (older.statusLine.find(" 200") == std::string::npos) status = 2;
        }
        std::printf("panel: %d pages of 1,000 older slips in %.0f ms\n", pages, Milliseconds(Clock::now() - start));
        const long peak = server.PeakKilobytes();
        std::printf("panel: the server's peak resident memory %ld kB\n", peak);
        if (peak < 0 || peak >= 50 * 1024) status = std::max(status, 1);
        close(listeners[0].socketFd);
    }
    std::filesystem::remove_all(directory);
    return status;
}

// Waits until `listener` has seen the note that the count is known (or
// `patience` runs out); answers whether it did.
bool AwaitNumbered(Listener &listener, std::chrono::milliseconds patience) {
    Clock::time_point deadline = Clock::now() + patience;
    while (listener.numbered == 0 && Clock::now() < deadline) {
        pollfd waiting{listener.socketFd, POLLIN, 0};
        poll(&waiting, 1, 50);
        if (waiting.revents) ReadEvents(listener);
    }
    return listener.numbered > 0;
}

int Scale(const std::string &console, long megabytes) {
    const std::string directory = TemporaryHost();
    Clock::time_point writing = Clock::now();
    const uint64_t blocks =
        vadrel::bench::WriteReceiptLog(directory + kLogName, static_cast<uint64_t>(megabytes) << 20);
    std::printf("panel over a %ld MB log (%llu receipts, written in %.1f s)\n", megabytes,
                static_cast<unsigned long long>(blocks), Milliseconds(Clock::now() - writing) / 1000);
    int status = 0;
    {
        Server server(console, directory);
        std::vector<Listener> listeners = Listen(server, 1);
        AwaitSlips(listeners, 1, std::chrono::seconds(60));
        const double first = Milliseconds(Clock::now() - server.Started());
        std::printf("panel: serve started to the first slip on an event stream: %.0f ms (address printed at %.0f ms)\n",
                    first, server.StartMilliseconds());
        if (first >= 300) status = 1;

        const uint64_t before = std::max<uint64_t>(blocks / 10, 101);
        Answer older = Get(server, "/api/tape?host=0&count=100&before=" + std::to_string(before) +
                                       "&token=" + server.Token());
        std::printf("panel: one page of 100 older slips (numbers %llu to %llu) right after: %.1f ms (%s, %zu bytes)\n",
                    static_cast<unsigned long long>(before - 100), static_cast<unsigned long long>(before - 1),
                    older.milliseconds, older.statusLine.c_str(), older.bytes);
        if (older.statusLine.find(" 200") == std::string::npos) status = 2;
        if (older.milliseconds >= 100) status = std::max(status, 1);

        bool counted = AwaitNumbered(listeners[0], std::chrono::seconds(120));
        std::printf("panel: the count known (the numbered note) %.0f ms after serve started%s\n",
                    Milliseconds(Clock::now() - server.Started()), counted ? "" : " (not seen: counted at once)");
        // Another page from the first tenth, and one from the middle, now that all is counted.
        for (uint64_t at : {before, blocks / 2}) {
            Answer again = Get(server, "/api/tape?host=0&count=100&before=" + std::to_string(at) + "&token=" +
                                           server.Token());
            std::printf("panel: a page of 100 older slips before %llu: %.1f ms (%s)\n",
                        static_cast<unsigned long long>(at), again.milliseconds, again.statusLine.c_str());
            if (again.statusLine.find(" 200") == std::string::npos) status = 2;
        }
        std::printf("panel: the server's peak resident memory %ld kB\n", server.PeakKilobytes());
        close(listeners[0].socketFd);
    }
    std::filesystem::remove_all(directory);
    return status;
}

int Giant(const std::string &console, int receipts, int items, int pages) {
    const std::string directory = TemporaryHost();
    const std::string block = vadrel::bench::GiantReceiptLogBlock(items);
    for (int i = 0; i < receipts; ++i) AppendBlock(directory + kLogName, block);
    std::printf("panel over %d receipts of %d items (%zu bytes each, names that HTML escapes), %d pages\n", receipts,
                items, block.size(), pages);
    int status = 0;
    {
        Server server(console, directory);
        std::vector<Listener> listeners = Listen(server, pages);
        AwaitSlips(listeners, static_cast<uint64_t>(receipts), std::chrono::seconds(120));
        std::printf("panel: every page had the %d slips %.0f ms after serve started\n", receipts,
                    Milliseconds(Clock::now() - server.Started()));
        Answer older = Get(server, "/api/tape?host=0&count=1000&token=" + server.Token());
        std::printf("panel: one page of 1,000 older slips: %.0f ms (%s, %zu bytes)\n", older.milliseconds,
                    older.statusLine.c_str(), older.bytes);
        if (older.statusLine.find(" 200") == std::string::npos) status = 2;
        Answer whole = Get(server, "/api/slip?host=0&number=1&token=" + server.Token());
        std::printf("panel: one slip whole: %.0f ms (%s, %zu bytes)\n", whole.milliseconds, whole.statusLine.c_str(),
                    whole.bytes);
        // A moment for the server to drop a page, if it drops one.
        Clock::time_point until = Clock::now() + std::chrono::milliseconds(500);
        while (Clock::now() < until) {
            for (Listener &listener : listeners) {
                if (!listener.closed) ReadEventsIfOpen(listener);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        size_t connected = 0;
        for (const Listener &listener : listeners) connected += listener.closed ? 0 : 1;
        const long peak = server.PeakKilobytes();
        std::printf("panel: the server's peak resident memory %ld kB; %zu of %d event streams still connected\n", peak,
                    connected, pages);
        if (peak < 0 || peak >= 64 * 1024 || connected != static_cast<size_t>(pages)) status = std::max(status, 1);
        for (Listener &listener : listeners) close(listener.socketFd);
    }
    std::filesystem::remove_all(directory);
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: panel_bench CONSOLE latency [CLIENTS] [BLOCKS] | memory [MEGABYTES] | scale [MEGABYTES] | "
                     "giant [RECEIPTS] [ITEMS] [PAGES]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    const std::string console = argv[1];
    const std::string mode = argv[2];
    try {
        if (mode == "latency")
            return Latency(console, argc > 3 ? std::atoi(argv[3]) : 10, argc > 4 ? std::atoi(argv[4]) : 40);
        if (mode == "memory") return Memory(console, argc > 3 ? std::strtol(argv[3], nullptr, 10) : 200);
        if (mode == "scale") return Scale(console, argc > 3 ? std::strtol(argv[3], nullptr, 10) : 1024);
        if (mode == "giant")
            return Giant(console, argc > 3 ? std::atoi(argv[3]) : 40, argc > 4 ? std::atoi(argv[4]) : 5000,
                         argc > 5 ? std::atoi(argv[5]) : 8);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "panel_bench: %s\n", error.what());
        return 2;
    }
    std::fprintf(stderr, "panel_bench: unknown mode %s\n", mode.c_str());
    return 2;
}
