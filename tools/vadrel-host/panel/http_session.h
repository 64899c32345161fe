// One connection to the panel: requests read with Beast's parser under
// limits on header and body size and on time, each checked (Host, token,
// Origin, Content-Type) before its body is read, routed, and answered; an
// event request hands the connection over to the broadcaster. Runs on the
// I/O thread; reading older slips runs on the tape readers' thread.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "panel/connection_count.h"
#include "panel/panel_api.h"
#include "panel/panel_hub.h"
#include "panel/request_checks.h"
#include "panel/request_router.h"

namespace vadrel::console {

inline constexpr size_t kHeaderLimit = 8 * 1024;
// A scenario is at most 64 KiB; written as JSON, every byte may take six.
inline constexpr size_t kBodyLimit = 512 * 1024;
inline constexpr std::chrono::seconds kRequestTimeout{30};
// How long, and how much, a refused request's unread body is drained before closing.
inline constexpr std::chrono::seconds kLingerTime{2};
inline constexpr size_t kLingerBytes = size_t{2} << 20;
// Reads of older slips waiting or running at once; more are refused.
inline constexpr size_t kTapeReadsAtOnce = 4;
// The longest a tape call waits for the next slip.
inline constexpr std::chrono::milliseconds kLongestTapeWait{30000};

// What every connection shares. I/O thread only, but for `tapeReaders`.
struct PanelContext {
    RequestChecks checks;
    PanelApi &api;
    PanelHub &hub;
    boost::asio::thread_pool &tapeReaders;
    size_t tapeReads = 0;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(boost::asio::ip::tcp::socket socket, PanelContext &context, ConnectionSlot slot);
    void Start();

private:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;

    void ReadHead();
    void OnHead(boost::beast::error_code error);
    void OnBody(boost::beast::error_code error);
    void Serve();
    // What the tape calls' queries share, each read or refused (then answered,
    // and nothing given).
    std::optional<size_t> TapeHost(std::string_view target);
    std::optional<bool> TapeJson(std::string_view target);
    std::optional<size_t> TapeCount(std::string_view target, size_t given, size_t largest);
    std::optional<uint64_t> TapeBefore(std::string_view target);
    void ServeTape();
    // The slips after a number: from the hub's shelf, waiting up to `wait`
    // for one, or read from the log when they are older than the shelf.
    void ServeTapeAfter(size_t host, uint64_t after, size_t count, bool json, std::chrono::milliseconds wait);
    void WaitAtHub(size_t host, uint64_t after);
    void AnswerTapeAfter(size_t host, uint64_t after, size_t count, bool json);
    void ServeSlip();
    void ServeSearch(bool document);
    // Reads the log on the tape readers' thread and answers with what `read` makes of it.
    void ReadTapeAside(std::function<ApiResponse()> read);
    void OpenEvents();
    // Answers and, unless `close`, reads the next request.
    void Respond(int status, std::string_view contentType, std::string body, bool close = false,
                 std::string allow = {});
    void RespondJson(const ApiResponse &response) { Respond(response.status, "application/json", response.body); }
    void Refuse(int status, const std::string &message, std::string allow = {});
    void RefuseBody();
    void Shut();
    void Linger(size_t drained);

    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    PanelContext &context_;
    ConnectionSlot slot_;
    std::string local_;  // the address the connection reached, as a URL writes it
    PanelRoute route_;
    bool keepAlive_ = false;
    std::array<char, 4096> linger_{};
    std::optional<boost::asio::steady_timer> tapeWait_;  // a tape call waiting for the next slip
    uint64_t tapeWaiter_ = 0;                            // its number at the hub, 0 when none
};

}  // namespace vadrel::console
