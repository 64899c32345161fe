// Hostile requests through the exports. Each one gets its documented result
// within a bounded time and memory, and none of them makes the driver read a
// file that the request names inside its markup or open a network connection.
//
// Documented results, the same on both builds:
//   loaded  - VadrelProgram answers 0 and VadrelFiscalDocument 0 (a request
//             whose document type declaration stands in front of its root is
//             an empty invoice); VadrelInit finds no port settings (302, with
//             the "Invalid XML parameters" event).
//   refused - 303 with the "Invalid XML parameters" event and the last error
//             303; VadrelInit 302 without any event.
// Wine's XML parser refuses every document type declaration: under Wine
// every request below that carries one is refused, and what is checked of
// those is that they are refused, bounded, and read and fetch nothing.
//
// Whether a request made anything open the local file it names is watched on
// Linux only (inotify). Windows has no such watch that a test can rely on
// (access times are not kept by default, and a share lock only refuses an
// open without recording it); there, that a request read no file shows only
// in what the driver gives back and writes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <psapi.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#endif

#include "../crash/hang_guard.h"
#include "../support/running_under_wine.h"
#include "driver_fixture.h"

namespace vadrel::test {
namespace {

// Far beyond what any of the inputs takes even under a sanitizer or Wine: a
// hang guard, not a speed requirement.
constexpr auto kTimeBound = std::chrono::seconds(60);
constexpr auto kHangLimit = std::chrono::seconds(300);
// Peak memory that one input may add to the process, driver and parser
// together. The largest input that is loaded is 4 MiB.
constexpr int64_t kMemoryBoundMiB = 256;

// --- Memory ------------------------------------------------------------------

// The most memory the process held during a stretch, above what it held when
// the stretch began.
class MemoryProbe {
public:
    MemoryProbe() {
#if !defined(_WIN32)
        // Resets the peak to the present size (Linux 4.0 and later).
        std::ofstream("/proc/self/clear_refs") << "5";
#endif
        start_ = Sample().current;
    }
    int64_t PeakGrowthMiB() const { return std::max<int64_t>(0, Sample().peak - start_) >> 20; }

private:
    struct Sizes {
        int64_t current = 0;
        int64_t peak = 0;
    };
    static Sizes Sample() {
        Sizes sizes;
#if defined(_WIN32)
        PROCESS_MEMORY_COUNTERS counters{};
        if (K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
            sizes.current = static_cast<int64_t>(counters.WorkingSetSize);
            sizes.peak = static_cast<int64_t>(counters.PeakWorkingSetSize);
        }
#else
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            std::istringstream fields(line);
            std::string name;
            int64_t kib = 0;
            fields >> name >> kib;
            if (name == "VmRSS:") sizes.current = kib << 10;
            if (name == "VmHWM:") sizes.peak = kib << 10;
        }
#endif
        return sizes;
    }
    int64_t start_ = 0;
};

// --- Network -----------------------------------------------------------------

#if defined(_WIN32)
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void CloseSocket(Socket s) { closesocket(s); }
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
void CloseSocket(Socket s) { close(s); }
#endif

// A listener on a loopback port of its own that counts every connection made
// to it. It accepts and closes them at once, so that a parser that tried to
// fetch from it would fail fast instead of waiting.
class LoopbackListener {
public:
    LoopbackListener() {
#if defined(_WIN32)
        WSADATA data;
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
#endif
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (socket_ == kNoSocket) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (bind(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(socket_, 16) != 0 ||
            getsockname(socket_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Accept(); });
    }
    ~LoopbackListener() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (socket_ != kNoSocket) CloseSocket(socket_);
#if defined(_WIN32)
        if (started_) WSACleanup();
#endif
    }
    int Port() const { return port_; }
    int Connections() const { return connections_; }

    // Connects to the listener and waits until it has taken that connection.
    bool ConnectAndAwait() {
        Socket client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (client == kNoSocket) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port_));
        const int before = accepted_;
        bool connected = connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (connected && accepted_ == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        CloseSocket(client);
        return connected && accepted_ != before;
    }

private:
    void Accept() {
        while (!stop_) {
            fd_set ready;
            FD_ZERO(&ready);
            FD_SET(socket_, &ready);
            timeval wait{0, 50000};
            if (select(static_cast<int>(socket_) + 1, &ready, nullptr, nullptr, &wait) <= 0) continue;
            Socket client = accept(socket_, nullptr, nullptr);
            if (client == kNoSocket) continue;
            ++connections_;
            CloseSocket(client);
            ++accepted_;
        }
    }

#if defined(_WIN32)
    bool started_ = false;
#endif
    Socket socket_ = kNoSocket;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> accepted_{0};  // counted after the connection is closed again
    std::thread thread_;
};

// --- Local files -------------------------------------------------------------

constexpr const char *kSecretMarker = "VADREL-SECRET-7f3a9c";

#if defined(__linux__)
// Whether anything opened or read a file while the watch was on (Linux only).
class FileWatch {
public:
    explicit FileWatch(const std::string &path) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) watch_ = inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~FileWatch() {
        if (fd_ >= 0) close(fd_);
    }
    bool Watching() const { return watch_ >= 0; }
    bool Touched() const {
        alignas(inotify_event) char buffer[4096];
        return fd_ >= 0 && read(fd_, buffer, sizeof buffer) > 0;
    }

private:
    int fd_ = -1;
    int watch_ = -1;
};
#endif

// The file URL of a path on this platform.
std::string FileUrl(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path.front() == '/' ? "file://" + path : "file:///" + path;
}

// --- Requests ----------------------------------------------------------------

std::string Receipt(const std::string &itemName, int value) {
    std::string amount = std::to_string(value);
    return "<D DocType=\"RECEIPT\"><Receipt><Items><Item Name=\"" + itemName + "\" Value=\"" + amount +
           "\"/></Items><Payments><Payment Value=\"" + amount + "\"/></Payments></Receipt></D>";
}

// Ten entities, each naming the one before ten times: the last one stands for
// ten billion characters.
std::string LaughsDeclaration() {
    std::string dtd = "<!DOCTYPE D [<!ENTITY e0 \"laugh\">";
    for (int i = 1; i < 10; ++i) {
        dtd += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) dtd += "&e" + std::to_string(i - 1) + ";";
        dtd += "\">";
    }
    return dtd + "]>";
}

// One entity of 20,000 characters named twenty times in each of 2,000 values:
// a request of 150 KB that stands for 800 MB of attribute text.
std::string QuadraticBlowup(bool inAttributes) {
    std::string request = "<!DOCTYPE D [<!ENTITY big \"" + std::string(20000, 'x') + "\">]><D>";
    std::string twenty;
    for (int k = 0; k < 20; ++k) twenty += "&big;";
    for (int i = 0; i < 2000; ++i) request += inAttributes ? "<I V=\"" + twenty + "\"/>" : "<I>" + twenty + "</I>";
    return request + "</D>";
}

std::string Nested(int depth) {
    std::string request;
    request.reserve(static_cast<size_t>(depth) * 7);
    for (int i = 0; i < depth; ++i) request += "<a>";
    for (int i = 0; i < depth; ++i) request += "</a>";
    return request;
}

// A balanced receipt of `bytes` bytes or a little more, made of one-unit items.
std::string DenseReceipt(size_t bytes, int &total) {
    std::string request = "<D DocType=\"RECEIPT\"><Receipt><Items>";
    request.reserve(bytes + 128);
    total = 0;
    while (request.size() < bytes) {
        request += "<Item Name=\"Goods\" Value=\"1\"/>";
        ++total;
    }
    return request + "</Items><Payments><Payment Value=\"" + std::to_string(total) + "\"/></Payments></Receipt></D>";
}

// A receipt padded in front with blanks (dropped before parsing) to exactly
// `bytes` bytes.
std::string PaddedReceipt(size_t bytes) {
    std::string receipt = Receipt("Padded", 3);
    return std::string(bytes - receipt.size(), ' ') + receipt;
}

constexpr size_t kLargestRequest = size_t{4} << 20;

enum class Outcome { Loaded, Refused };

struct HostileCase {
    std::string name;
    std::function<std::string()> make;  // the request text, or its contents when `asFile`
    Outcome expected;
    bool asFile = false;
};

struct Context {
    int port;
    std::string secretPath;
};

std::vector<HostileCase> Cases(const Context &context) {
    const std::string port = std::to_string(context.port);
    const std::string secret = FileUrl(context.secretPath);
    std::vector<HostileCase> cases = {
        // Entity expansion: refused before the parser sees the request when
        // the entities could add more text than the request holds. Text that
        // the request does not hold (an external entity's) has no bound.
        {"billion laughs in element content", [] { return LaughsDeclaration() + "<D>&e9;</D>"; }, Outcome::Refused},
        {"billion laughs in an attribute", [] { return LaughsDeclaration() + "<D A=\"&e9;\"/>"; }, Outcome::Refused},
        {"one large entity named in many attribute values", [] { return QuadraticBlowup(true); }, Outcome::Refused},
        {"one large entity named in much element content", [] { return QuadraticBlowup(false); }, Outcome::Refused},
        {"a small entity in an attribute", [] { return "<!DOCTYPE D [<!ENTITY v \"5\">]><D A=\"&v;&v;\"/>"; },
         Outcome::Loaded},
        // Local files named inside the markup.
        {"external entity naming a local file, in content",
         [secret] { return "<!DOCTYPE D [<!ENTITY s SYSTEM \"" + secret + "\">]><D>&s;</D>"; }, Outcome::Refused},
        {"external entity naming a local file, in an attribute",
         [secret] { return "<!DOCTYPE D [<!ENTITY s SYSTEM \"" + secret + "\">]><D A=\"&s;\"/>"; }, Outcome::Refused},
        {"external document type naming a local file",
         [secret] { return "<!DOCTYPE D SYSTEM \"" + secret + "\"><D/>"; }, Outcome::Loaded},
        {"parameter entity naming a local file",
         [secret] { return "<!DOCTYPE D [<!ENTITY % s SYSTEM \"" + secret + "\"> %s;]><D/>"; }, Outcome::Refused},
        // Network addresses, all on this machine's loopback interface.
        {"external document type on a loopback listener",
         [port] { return "<!DOCTYPE D SYSTEM \"http://127.0.0.1:" + port + "/d.dtd\"><D/>"; }, Outcome::Loaded},
        {"parameter entity on a loopback listener",
         [port] { return "<!DOCTYPE D [<!ENTITY % p SYSTEM \"http://127.0.0.1:" + port + "/p.dtd\"> %p;]><D/>"; },
         Outcome::Refused},
        {"external entity on a loopback listener",
         [port] { return "<!DOCTYPE D [<!ENTITY n SYSTEM \"http://127.0.0.1:" + port + "/n.xml\">]><D>&n;</D>"; },
         Outcome::Refused},
        {"inclusion from a loopback listener",
         [port] {
             return "<D xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"http://127.0.0.1:" + port +
                    "/x.xml\"/></D>";
         },
         Outcome::Loaded},
        {"external document type on a port nobody listens on",
         [] { return std::string("<!DOCTYPE D SYSTEM \"http://127.0.0.1:9/d.dtd\"><D/>"); }, Outcome::Loaded},
        // Size and depth.
        {"nesting 100,000 levels deep", [] { return Nested(100000); }, Outcome::Refused},
        {"a 50 MB request", [] { return std::string(50 << 20, ' ') + Receipt("Big", 1); }, Outcome::Refused},
        {"a 50 MB request file", [] { return Receipt("Big", 1) + std::string(50 << 20, ' '); }, Outcome::Refused, true},
        {"a request of exactly 4 MiB", [] { return PaddedReceipt(kLargestRequest); }, Outcome::Loaded},
        {"a request of 4 MiB and one byte", [] { return PaddedReceipt(kLargestRequest + 1); }, Outcome::Refused},
        {"a request file of exactly 4 MiB", [] { return PaddedReceipt(kLargestRequest); }, Outcome::Loaded, true},
        {"a request file of 4 MiB and one byte", [] { return PaddedReceipt(kLargestRequest + 1); }, Outcome::Refused,
         true},
        {"a receipt of one megabyte of items",
         [] {
             int total;
             return DenseReceipt(1 << 20, total);
         },
         Outcome::Loaded},
        // NUL bytes: a request string ends at its first one; a request file is
        // read up to its first one.
        {"a request file with NUL bytes after the document",
         [] { return Receipt("Tail", 2) + std::string("\0\0garbage<<>>\0", 14); }, Outcome::Loaded, true},
        {"a request file with a NUL byte inside the document",
         [] { return std::string("<D DocType=\"RECEIPT\"\0>", 22) + "</D>"; }, Outcome::Refused, true},
        {"a request file in UTF-16", [] { return std::string("<\0D\0/\0>\0", 8); }, Outcome::Refused, true},
        // Invalid UTF-8: read again as Windows-1251, where every one of these
        // bytes is a character.
        {"an overlong UTF-8 sequence", [] { return Receipt("\xC0\xAF", 4); }, Outcome::Loaded},
        {"a lone UTF-8 continuation byte", [] { return Receipt("\x80", 4); }, Outcome::Loaded},
        {"a UTF-8 sequence cut short", [] { return Receipt("\xE2\x82", 4); }, Outcome::Loaded},
        {"an encoded UTF-16 surrogate", [] { return Receipt("\xED\xA0\x80", 4); }, Outcome::Loaded},
        {"bytes that UTF-8 never uses", [] { return Receipt("\xFF\xFE\xF8", 4); }, Outcome::Loaded},
        // Paths that name something other than a regular file are text, and
        // text without markup.
        {"the path of a directory", [] { return HostDir(); }, Outcome::Refused},
        {"the current directory", [] { return std::string("."); }, Outcome::Refused},
    };
#if defined(_WIN32)
    for (const char *device : {"NUL", "CON", "CONIN$", "COM1", "LPT1", "AUX", "PRN", "\\\\.\\NUL", "C:\\NUL"})
        cases.push_back(
            {std::string("the device ") + device, [device] { return std::string(device); }, Outcome::Refused});
#else
    for (const char *device : {"/dev/null", "/dev/zero", "/dev/urandom", "/dev/full"})
        cases.push_back(
            {std::string("the device ") + device, [device] { return std::string(device); }, Outcome::Refused});
    // Opening a pipe that has no writer for reading would wait forever.
    cases.push_back({"a named pipe without a writer", [] { return DriverFilePath("pipe"); }, Outcome::Refused});
#endif
    return cases;
}

const std::vector<Ev> kRefusedEvents = {{1, 1, "Invalid XML parameters"}, {1, 1, "Invalid XML parameters"}};
const std::vector<Ev> kLoadedEvents = {{1, 4, "Start the fiscal printing"},
                                       {1, 10, "The fiscal printing has been successfully completed"},
                                       {2, 2, "Driver initializing"},
                                       {2, 1, "Invalid XML parameters"}};

class HostileRequests : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        RemoveDriverFile("pipe");
        RemoveDriverFile("request.xml");
        RemoveDriverFile("secret.xml");
    }
    void TearDown() override {
        RemoveDriverFile("pipe");
        RemoveDriverFile("request.xml");
        RemoveDriverFile("secret.xml");
        DriverTest::TearDown();
    }
};

TEST_F(HostileRequests, EachGetsItsDocumentedResultInBoundedTimeAndMemory) {
    LoopbackListener listener;
    ASSERT_NE(listener.Port(), 0) << "no loopback listener";
    WriteDriverFile("secret.xml", kSecretMarker);
#if !defined(_WIN32)
    ASSERT_EQ(mkfifo(DriverFilePath("pipe").c_str(), 0600), 0);
#endif
#if defined(__linux__)
    FileWatch watch(DriverFilePath("secret.xml"));
    ASSERT_TRUE(watch.Watching());
#endif
    RegisterOk(1, 1);
    const bool doctypesLoad = !RunningUnderWine();
    EXPECT_EQ(VadrelProgram(1, "<!DOCTYPE D><D/>"), doctypesLoad ? 0 : 303)
        << "a request with a document type declaration";
    if (!doctypesLoad) std::printf("hostile request: this parser refuses every document type declaration\n");

    for (const HostileCase &hostile : Cases({listener.Port(), DriverFilePath("secret.xml")})) {
        SCOPED_TRACE(hostile.name);
        std::string request = hostile.make();
        const bool refused =
            hostile.expected == Outcome::Refused || (!doctypesLoad && request.find("<!DOCTYPE") != std::string::npos);
        if (hostile.asFile) {
            WriteDriverFile("request.xml", request);
            request = DriverFilePath("request.xml");
        }
        ClearEvents();
        int32_t program;
        int32_t fiscal;
        int32_t init;
        MemoryProbe memory;
        auto start = std::chrono::steady_clock::now();
        {
            HangGuard guard("hostile request: " + hostile.name, kHangLimit);
            program = VadrelProgram(1, request.c_str());
            fiscal = Fiscal(1, request);
            init = VadrelInit(2, request.c_str(), RecordEvent, 0);
        }
        auto elapsed = std::chrono::steady_clock::now() - start;
        int64_t growth = memory.PeakGrowthMiB();
        if (init == 0) VadrelDone(2);
        request.clear();
        request.shrink_to_fit();

        EXPECT_EQ(program, refused ? 303 : 0);
        EXPECT_EQ(fiscal, refused ? 303 : 0);
        EXPECT_EQ(init, 302);
        std::vector<Ev> events = Events();
        EXPECT_EQ(events, refused ? kRefusedEvents : kLoadedEvents);
        if (refused) {
            EXPECT_EQ(ReadLastError(1).code, 303);
        }
        for (const Ev &event : events) EXPECT_EQ(event.text.find(kSecretMarker), std::string::npos);
        EXPECT_EQ(ReadLastError(1).text.find(kSecretMarker), std::string::npos);

        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        EXPECT_LT(elapsed, kTimeBound);
        EXPECT_LT(growth, kMemoryBoundMiB);
        std::printf("hostile request: %-55s %s in %lld ms, peak +%lld MiB\n", hostile.name.c_str(),
                    program == 0     ? "loaded "
                    : program == 303 ? "refused"
                                     : "other  ",
                    static_cast<long long>(ms), static_cast<long long>(growth));
    }

    // Nothing read the file that the requests named, nothing reached the
    // listener, and nothing of the file came back through the driver's files.
#if defined(__linux__)
    EXPECT_FALSE(watch.Touched()) << "a request made something open the file it named";
#endif
    EXPECT_EQ(ReadDriverFile(kExchangeLogFileName).find(kSecretMarker), std::string::npos);
    EXPECT_EQ(ReadDriverFile(kCountersFileName).find(kSecretMarker), std::string::npos);
    // The listener takes connections in the order they were made: once it
    // has taken one of our own, made after every request returned, it has
    // taken every connection a request made.
    ASSERT_TRUE(listener.ConnectAndAwait()) << "the listener never took the test's own connection";
    EXPECT_EQ(listener.Connections(), 1) << "a request made the driver connect to the loopback listener";
}

// The requests that are loaded, loaded again through the fiscal handling:
// the bytes that UTF-8 refuses arrive as Windows-1251 text, the part of a file
// after its first NUL is not there, and the totals count.
TEST_F(HostileRequests, LoadedOnesAreHandledAsTheirDocumentsSay) {
    RegisterOk(1, 1);
    int total = 0;
    std::string dense = DenseReceipt(1 << 20, total);
    ASSERT_EQ(Fiscal(1, dense), 0);
    ASSERT_EQ(Fiscal(1, Receipt("\xC0\xAF", 4)), 0);
    WriteDriverFile("request.xml", Receipt("Tail", 2) + std::string("\0<Receipt>", 10));
    ASSERT_EQ(Fiscal(1, DriverFilePath("request.xml")), 0);
    ASSERT_EQ(Fiscal(1, PaddedReceipt(kLargestRequest)), 0);

    TDeviceStatus status{};
    ASSERT_EQ(VadrelGetStatus(1, &status, VADREL_STATUS_GENERAL_MASK | VADREL_STATUS_DOC_NUMBERS), 0);
    EXPECT_EQ(int64_t{status.SaledValue}, total + 4 + 2 + 3);
    EXPECT_EQ(int32_t{status.LastReceiptNum}, 4);
    std::string log = ReadDriverFile(kExchangeLogFileName);
    EXPECT_NE(log.find("encoding =\"windows-1251\"?>\r\n" + Receipt("\xC0\xAF", 4) + "\r\n\r\n"), std::string::npos);
    EXPECT_NE(log.find("encoding =\"utf-8\"?>\r\n" + Receipt("Tail", 2) + "\r\n\r\n"), std::string::npos)
        << "the bytes after the NUL reached the parser";
}

#if defined(_WIN32)
// The long-path form of a request file's name is a file like any other, while
// the device names above are refused.
TEST_F(HostileRequests, ALongPathFormOfARequestFileLoads) {
    RegisterOk(1, 1);
    WriteDriverFile("request.xml", Receipt("Long path", 6));
    const std::string longPath = "\\\\?\\" + DriverFilePath("request.xml");
    EXPECT_EQ(VadrelProgram(1, longPath.c_str()), 0) << longPath;
    EXPECT_EQ(Fiscal(1, longPath), 0) << longPath;
    TDeviceStatus status{};
    ASSERT_EQ(VadrelGetStatus(1, &status, VADREL_STATUS_GENERAL_MASK | VADREL_STATUS_DOC_NUMBERS), 0);
    EXPECT_EQ(int64_t{status.SaledValue}, 6);
    EXPECT_EQ(VadrelProgram(1, "\\\\?\\NUL"), 303) << "a device in the long-path form";
}

// A pipe named in the device namespace is text, not a request file, in every
// spelling of that namespace: the pipe is never opened, so its server never
// sees a client (opening a pipe is an effect of its own).
TEST_F(HostileRequests, APipeInTheDeviceNamespaceIsNeverOpened) {
    RegisterOk(1, 1);
    const std::string name = "vadrel-request-" + std::to_string(GetCurrentProcessId());
    HANDLE pipe = CreateNamedPipeA(("\\\\.\\pipe\\" + name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    for (const std::string prefix : {"\\\\.\\pipe\\", "\\\\?\\pipe\\", "//./pipe/"}) {
        SCOPED_TRACE(prefix + name);
        EXPECT_EQ(VadrelProgram(1, (prefix + name).c_str()), 303);
    }
    // A connect that has to wait means that no client came: one that came
    // and went meanwhile leaves ERROR_NO_DATA, one still there
    // ERROR_PIPE_CONNECTED.
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(overlapped.hEvent, nullptr);
    const BOOL connected = ConnectNamedPipe(pipe, &overlapped);
    const DWORD error = connected ? ERROR_SUCCESS : GetLastError();
    if (error == ERROR_IO_PENDING) {
        CancelIo(pipe);
        DWORD ignored = 0;
        GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
    }
    CloseHandle(overlapped.hEvent);
    CloseHandle(pipe);
    EXPECT_EQ(error, DWORD{ERROR_IO_PENDING}) << "the pipe had a client";
}
#endif

}  // namespace
}  // namespace vadrel::test
