/*
 * Serves one connection as a loop of callbacks: a header is read and checked, then the body, then
 * the routed call is answered, and the finished write starts the next read or closes the
 * connection. Each pending operation holds a shared pointer to the session, so it lives as long as
 * something is outstanding. Slow log reads run on another thread and post their result back before
 * any session state is touched. An event request leaves the loop for good, giving away both the
 * socket and the connection's slot. Each request must get exactly one answer, because the answer's
 * completion drives what follows.
 */
#include "panel/http_session.h"

#include <limits>
#include <sstream>

#include <boost/asio/post.hpp>

#include "panel/listener.h"
#include "panel/tape_pages.h"
#include "panel/tape_search.h"
#include "panel/web/panel_assets.h"

namespace vadrel::console {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;

namespace {

constexpr int kForbidden = 403;

// The page and every answer are for this server's own page only: no framing
// by another site, no sniffing, no address (with its token) sent on.
void SetCommonHeaders(http::fields &fields) {
    fields.set(http::field::cache_control, "no-store");
    fields.set("X-Content-Type-Options", "nosniff");
    fields.set("Referrer-Policy", "no-referrer");
    fields.set("X-Frame-Options", "DENY");
}

// Keeps an absent field (nullopt) apart from an empty one. The view points into the parser's
// request, so it dies when ReadHead replaces the parser.
std::optional<std::string_view> Field(const http::request_header<> &request, http::field name) {
    auto found = request.find(name);
    if (found == request.end()) return std::nullopt;
    return std::string_view(found->value().data(), found->value().size());
}

std::optional<std::string_view> Field(const http::request_header<> &request, std::string_view name) {
    auto found = request.find(beast::string_view(name.data(), name.size()));
    if (found == request.end()) return std::nullopt;
    return std::string_view(found->value().data(), found->value().size());
}

bool IsJson(std::optional<std::string_view> contentType) {
    if (!contentType) return false;
    // Parameters are cut off first: "application/json ; charset=utf-8" becomes "application/json "
    // and then loses its trailing space. Without a semicolon, find gives npos and the whole value
    // stays.
    std::string_view type = contentType->substr(0, contentType->find(';'));
    while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
    return beast::iequals(beast::string_view(type.data(), type.size()), "application/json");
}

// Decimal digits only; nothing for anything else.
std::optional<uint64_t> Digits(const std::string &text) {
    // Eighteen digits at most, so the largest value is 999999999999999999. That fits a signed
    // 64-bit number too, so neither the sum below nor ServeSearch's casts to int64_t can overflow.
    if (text.empty() || text.size() > 18) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // "407" goes 4, then 4 * 10 + 0 = 40, then 40 * 10 + 7 = 407.
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

}  // namespace

HttpSession::HttpSession(net::ip::tcp::socket socket, PanelContext &context, ConnectionSlot slot)
        : stream_(std::move(socket)), context_(context), slot_(std::move(slot)) {}

// Needs a session already owned by a shared_ptr, because weak_from_this and shared_from_this have
// nothing to refer to inside the constructor.
void HttpSession::Start() {
    boost::system::error_code failure;
    net::ip::tcp::endpoint local = stream_.socket().local_endpoint(failure);
    // When the local address cannot be read, local_ stays empty, and the Host and Origin checks
    // are given that empty text.
    if (!failure) local_ = UrlAddress(local.address());
    // Closed at once when its place is taken for another connection.
    slot_.OnClose([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->stream_.close();
    });
    ReadHead();
}

void HttpSession::ReadHead() {
    slot_.Idle();
    // A Beast parser reads one message only, so each request gets a new one. buffer_ is kept,
    // since it may already hold the first bytes of the next request.
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    // One deadline for the wait, the header and the body together: OnHead does not renew it before
    // reading the body.
    stream_.expires_after(kRequestTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code error, size_t) { self->OnHead(error); });
}

// The order of the checks decides the answer: Host first, then token, then route, and for changes
// Origin and Content-Type. The body is read only after all of them pass.
void HttpSession::OnHead(beast::error_code error) {
    if (error == http::error::header_limit) return Refuse(431, "the request's header is too large");
    // A Content-Length over the limit is refused as soon as the header is read.
    if (error == http::error::body_limit) return RefuseBody();
    // A timeout or a client that hung up lands here; there is no request to answer.
    if (error) return Shut();
    const Request &request = parser_->get();
    // Kept for Respond, which runs later and joins it with its own `close` argument.
    keepAlive_ = request.keep_alive();
    std::optional<std::string_view> host = Field(request, http::field::host);
    if (!host || !context_.checks.HostAllowed(*host, local_))
        return Refuse(kForbidden, "this server answers only to its own address (the Host header)");
    std::string_view target(request.target().data(), request.target().size());
    std::string_view path = TargetPath(target);
    std::string_view method(request.method_string().data(), request.method_string().size());
    route_ = RouteRequest(method, path, context_.api.HostCount());
    std::optional<std::string> token = QueryParameter(target, "token");
    // The header is looked at only when the query has no token, so a wrong token in the query is
    // not made good by a right one in the header.
    if (!token) {
        if (auto header = Field(request, "X-Vadrel-Token")) token = std::string(*header);
    }
    const bool tokenShown = context_.checks.TokenAllowed(token);
    // Comes before the route is judged: an unknown path under /api/ gets 403 without the token and
    // 404 with it. Paths outside /api/ go on without one.
    if (path.substr(0, 5) == "/api/" && !tokenShown) return Refuse(kForbidden, "a missing or wrong token");
    // The page itself, opened with its token, counts as well.
    if (tokenShown) slot_.ShowedToken();
    // Lasts until the answer is written: ReadHead or Shut marks the slot idle again.
    slot_.Busy();
    if (route_.call == PanelRoute::Call::NotFound) return Refuse(404, "nothing at " + std::string(path));
    if (route_.call == PanelRoute::Call::WrongMethod)
        return Refuse(405, std::string(method) + " is not a method of " + std::string(path), route_.allowed);
    if (route_.Changes()) {
        // Asked only of calls that change something; a plain read passes whatever its Origin.
        if (!context_.checks.OriginAllowed(Field(request, http::field::origin), local_))
            return Refuse(kForbidden, "a change from another site's page (the Origin header)");
        // A browser does not send this content type to another site without asking that site
        // first, as it would a plain form. DELETE is exempt, since the clearing calls take no
        // body.
        if (request.method() != http::verb::delete_ && !IsJson(Field(request, http::field::content_type)))
            return Refuse(415, "the body must be sent as application/json");
    }
    // A request without a body is complete already, so OnBody is called directly with an empty
    // error, which means success.
    if (parser_->is_done()) return OnBody({});
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, size_t) { self->OnBody(error); });
}

void HttpSession::OnBody(beast::error_code error) {
    // A chunked body does not tell its length in the header, so it can pass OnHead and go over the
    // limit only here.
    if (error == http::error::body_limit) return RefuseBody();
    if (error) return Shut();
    // Serve runs inside a completion handler, so an exception not caught here would leave through
    // the I/O context's run loop.
    try {
        Serve();
    } catch (const std::exception &failure) {
        // One request that fails (out of memory) ends that request, not the server.
        Refuse(500, std::string("the request failed: ") + failure.what());
    }
}

// The calls to the API finish before they return, so the body can be passed by reference. The tape
// calls may answer later and take copies of what they need from the query.
void HttpSession::Serve() {
    const Request &request = parser_->get();
    const std::string &body = request.body();
    using Call = PanelRoute::Call;
    PanelApi &api = context_.api;
    size_t host = route_.host;
    switch (route_.call) {
    case Call::Asset: {
        std::string_view target(request.target().data(), request.target().size());
        const TPanelAsset *asset = FindPanelAsset(TargetPath(target));
        return Respond(200, asset->ContentType, std::string(asset->Body));
    }
    case Call::Panel:
        return RespondJson(api.Panel());
    case Call::Events:
        return OpenEvents();
    case Call::Tape:
        return ServeTape();
    case Call::Slip:
        return ServeSlip();
    case Call::Search:
        return ServeSearch(false);
    case Call::Find:
        return ServeSearch(true);
    case Call::SetFault:
        return RespondJson(api.SetFault(host, body));
    case Call::ClearFault:
        return RespondJson(api.ClearFault(host));
    case Call::CheckScenario:
        return RespondJson(api.CheckScenario(host, body));
    case Call::InstallScenario:
        return RespondJson(api.InstallScenario(host, body));
    case Call::ClearScenario:
        return RespondJson(api.ClearScenario(host));
    case Call::NotFound:
    case Call::WrongMethod:
        break;
    }
    Refuse(404, "nothing here");
}

// The host a tape call names; otherwise answered 404, and nothing.
std::optional<size_t> HttpSession::TapeHost(std::string_view target) {
    std::optional<std::string> text = QueryParameter(target, "host");
    std::optional<uint64_t> host = text ? Digits(*text) : std::nullopt;
    // Hosts count from 0: with two of them, 0 and 1 pass and 2 is refused. A missing or malformed
    // number gets the same 404, and comparing before the cast keeps a large value from being cut
    // down to a valid one.
    if (!host || *host >= context_.api.HostCount()) {
        Refuse(404, "no such host");
        return std::nullopt;
    }
    return static_cast<size_t>(*host);
}

// Whether a tape call asks for JSON (else HTML); a format of neither is
// answered 400, and nothing.
std::optional<bool> HttpSession::TapeJson(std::string_view target) {
    std::optional<std::string> text = QueryParameter(target, "format");
    if (!text) return false;
    if (*text != "json" && *text != "html") {
        RespondJson(ApiError(400, "\"format\" must be json or html"));
        return std::nullopt;
    }
    return *text == "json";
}

// How many slips a tape call asks for, `given` when it does not say and no
// more than `largest`; none is answered 400, and nothing.
std::optional<size_t> HttpSession::TapeCount(std::string_view target, size_t given, size_t largest) {
    std::optional<std::string> text = QueryParameter(target, "count");
    if (!text) return given;
    std::optional<uint64_t> value = Digits(*text);
    // Zero is an error, but too large a count is not: with a largest of 100, 500 becomes 100.
    if (!value || *value == 0) {
        RespondJson(ApiError(400, "\"count\" must be a number from 1 on"));
        return std::nullopt;
    }
    return static_cast<size_t>(std::min<uint64_t>(*value, largest));
}

// The slip number a tape call reads below, every slip when it names none;
// one that is not a number is answered 400, and nothing.
std::optional<uint64_t> HttpSession::TapeBefore(std::string_view target) {
    std::optional<std::string> text = QueryParameter(target, "before");
    // The highest 64-bit value stands for no upper limit. No number in a query can equal it, as
    // Digits stops at 18 digits.
    if (!text) return std::numeric_limits<uint64_t>::max();
    std::optional<uint64_t> value = Digits(*text);
    if (!value) RespondJson(ApiError(400, "\"before\" must be a slip number"));
    return value;
}

// Goes one of two ways: "after" reads newer slips and may wait for them, while anything else reads
// older ones. A helper that gives nothing has already answered, so the only right step then is to
// return; answering again would start a second write.
void HttpSession::ServeTape() {
    std::string_view target(parser_->get().target().data(), parser_->get().target().size());
    std::optional<size_t> host = TapeHost(target);
    if (!host) return;
    std::optional<bool> json = TapeJson(target);
    if (!json) return;
    std::optional<size_t> count = TapeCount(target, kTapePageDefault, kTapePageLargest);
    if (!count) return;
    std::optional<std::string> afterText = QueryParameter(target, "after");
    std::optional<std::string> beforeText = QueryParameter(target, "before");
    std::optional<std::string> waitText = QueryParameter(target, "wait");
    if (afterText && beforeText) return RespondJson(ApiError(400, "\"after\" and \"before\" do not go together"));
    if (waitText && !afterText) return RespondJson(ApiError(400, "\"wait\" goes with \"after\""));
    if (afterText) {
        auto after = Digits(*afterText);
        if (!after) return RespondJson(ApiError(400, "\"after\" must be a slip number"));
        uint64_t wait = 0;
        if (waitText) {
            auto value = Digits(*waitText);
            if (!value) return RespondJson(ApiError(400, "\"wait\" must be a number of milliseconds"));
            // Lowered to the limit, not refused: 60000 becomes 30000 milliseconds.
            wait = std::min<uint64_t>(*value, static_cast<uint64_t>(kLongestTapeWait.count()));
        }
        return ServeTapeAfter(*host, *after, *count, *json, std::chrono::milliseconds(wait));
    }
    std::optional<uint64_t> before = TapeBefore(target);
    if (!before) return;
    // The shared pointer goes into the callback by value, so the index outlives the read on the
    // other thread. The query's values are copied too, leaving that thread no view into the
    // request.
    std::shared_ptr<TapeIndex> index = context_.hub.Index(*host);
    ReadTapeAside([index, before = *before, count = *count, json = *json] {
        return OlderSlipsJson(*index, before, count, json);
    });
}

void HttpSession::ServeSlip() {
    std::string_view target(parser_->get().target().data(), parser_->get().target().size());
    std::optional<size_t> host = TapeHost(target);
    if (!host) return;
    std::optional<bool> json = TapeJson(target);
    if (!json) return;
    std::optional<std::string> numberText = QueryParameter(target, "number");
    std::optional<uint64_t> number = numberText ? Digits(*numberText) : std::nullopt;
    // Slip numbers begin at 1, so 0 is refused along with missing and malformed ones.
    if (!number || *number == 0) return RespondJson(ApiError(400, "\"number\" must be a slip number from 1 on"));
    std::shared_ptr<TapeIndex> index = context_.hub.Index(*host);
    ReadTapeAside([index, number = *number, json = *json] { return WholeSlipJson(*index, number, json); });
}

// One method for both searches, as they share host, format, count and "before": `document` picks
// the search by document number, otherwise it goes by text.
void HttpSession::ServeSearch(bool document) {
    std::string_view target(parser_->get().target().data(), parser_->get().target().size());
    std::optional<size_t> host = TapeHost(target);
    if (!host) return;
    std::optional<bool> json = TapeJson(target);
    if (!json) return;
    // A search may ask for no more than what is the default count of a tape page; the larger page
    // limit does not apply here.
    std::optional<size_t> count = TapeCount(target, kSearchDefault, kTapePageDefault);
    if (!count) return;
    std::optional<uint64_t> before = TapeBefore(target);
    if (!before) return;
    std::shared_ptr<TapeIndex> index = context_.hub.Index(*host);
    if (!document) {
        std::optional<std::string> text = QueryParameter(target, "text");
        // Measured in bytes, not characters, so text outside ASCII reaches the limit sooner.
        if (!text || text->empty() || text->size() > kLongestSearch)
            return RespondJson(
                ApiError(400, "\"text\" must be from 1 to " + std::to_string(kLongestSearch) + " bytes"));
        return ReadTapeAside([index, text = *text, before = *before, count = *count, json = *json] {
            return SearchJson(*index, text, before, count, json);
        });
    }
    std::optional<std::string> documentText = QueryParameter(target, "document");
    std::optional<uint64_t> number = documentText ? Digits(*documentText) : std::nullopt;
    if (!number) return RespondJson(ApiError(400, "\"document\" must be a document number"));
    // Left empty when the query names no device, which is not the same as device 0.
    std::optional<int64_t> device;
    if (auto text = QueryParameter(target, "device")) {
        auto value = Digits(*text);
        if (!value) return RespondJson(ApiError(400, "\"device\" must be a device number"));
        device = static_cast<int64_t>(*value);
    }
    ReadTapeAside([index, number = static_cast<int64_t>(*number), device, before = *before, count = *count,
                   json = *json] { return FindDocumentJson(*index, number, device, before, count, json); });
}

void HttpSession::ServeTapeAfter(size_t host, uint64_t after, size_t count, bool json, std::chrono::milliseconds wait) {
    PanelHub &hub = context_.hub;
    if (hub.HasSlipsAfter(host, after) || wait.count() == 0) return AnswerTapeAfter(host, after, count, json);
    // Nothing yet (or the log is still being counted, so that no slip has a
    // number yet): wait.
    // Nothing yet: the call waits on a timer and at the hub, never on the
    // I/O thread, and whichever comes first answers.
    stream_.expires_never();
    // Built on the stream's executor, so the timer's handler runs where the session's other
    // callbacks do. A timer left from an earlier call on this connection is replaced.
    tapeWait_.emplace(stream_.get_executor(), wait);
    WaitAtHub(host, after);
    // The only place that answers a waiting call. It runs when the time is up and also when
    // WaitAtHub cancels the timer, so the error is not looked at, and the call is answered once
    // either way.
    tapeWait_->async_wait([self = shared_from_this(), host, after, count, json](beast::error_code) {
        // Still set when the time ran out first: the registration is withdrawn, so that the hub
        // does not call back after the answer.
        if (self->tapeWaiter_) self->context_.hub.StopWaiting(self->tapeWaiter_);
        self->tapeWaiter_ = 0;
        self->AnswerTapeAfter(host, after, count, json);
    });
}

// A registration serves for one call from the hub, so each note without a slip registers again.
// The timer runs on meanwhile, and the total wait does not grow.
void HttpSession::WaitAtHub(size_t host, uint64_t after) {
    tapeWaiter_ = context_.hub.WaitForSlips(host, [self = shared_from_this(), host, after] {
        // Cleared first, because this number is used up and the timer's handler must not withdraw
        // it.
        self->tapeWaiter_ = 0;
        // A note (the log appeared, or started again) brings no slip yet.
        if (!self->context_.hub.HasSlipsAfter(host, after)) return self->WaitAtHub(host, after);
        // Does not answer itself: cancelling makes the timer's handler run, and that one does. If
        // the timer had already run out, its handler is on the way and this changes nothing.
        self->tapeWait_->cancel();
    });
}

void HttpSession::AnswerTapeAfter(size_t host, uint64_t after, size_t count, bool json) {
    // Without an answer from the hub, the same question goes to the log itself, on the readers'
    // thread.
    if (std::optional<std::string> answer = context_.hub.SlipsAfter(host, after, count, json))
        return Respond(200, "application/json", std::move(*answer));
    std::shared_ptr<TapeIndex> index = context_.hub.Index(host);
    ReadTapeAside([index, after, count, json] { return NewerSlipsJson(*index, after, count, json); });
}

void HttpSession::ReadTapeAside(std::function<ApiResponse()> read) {
    // With a limit of four, a fifth read is refused at once. The counter needs no lock, since it
    // is raised here and lowered in the callback posted home, both on the I/O thread.
    if (context_.tapeReads >= kTapeReadsAtOnce)
        return RespondJson(ApiError(503, "too many older-slip reads at once: try again"));
    ++context_.tapeReads;
    // The whole log is read: never on the I/O thread, which serves every page.
    stream_.expires_never();
    auto home = stream_.get_executor();
    net::post(context_.tapeReaders, [self = shared_from_this(), home, read = std::move(read)]() mutable {
        ApiResponse answer;
        try {
            // A failure becomes an answer of its own, so the callback that lowers the counter is
            // still posted. Otherwise the place would stay taken, and the client would wait
            // without end.
            answer = read();
        } catch (const std::exception &failure) {
            answer = ApiError(500, std::string("cannot read the log: ") + failure.what());
        }
        // The session goes home with its answer, and this thread keeps no
        // hold on it: were the last one let go here, its connection's place
        // would be given back on this thread while the I/O thread hands out
        // places.
        net::post(home, [self = std::move(self), answer = std::move(answer)]() mutable {
            // Lowered before answering, so the place is free for the next read while this answer
            // is still being written.
            --self->context_.tapeReads;
            self->Respond(answer.status, "application/json", std::move(answer.body));
        });
    });
}

void HttpSession::OpenEvents() {
    EventBroadcaster &broadcaster = context_.hub.Broadcaster();
    // Checked while the session still owns the socket; after release_socket it could no longer
    // send the refusal.
    if (broadcaster.Full()) return RespondJson(ApiError(503, "too many pages are open on this server"));
    http::response<http::empty_body> head{http::status::ok, parser_->get().version()};
    head.set(http::field::content_type, "text/event-stream");
    SetCommonHeaders(head);
    // The stream runs until either side closes it.
    head.keep_alive(false);
    // Only the header is written out as text, with no Content-Length: the client reads events
    // until the connection closes.
    std::ostringstream text;
    text << head.base();
    stream_.expires_never();
    // Socket and slot now belong to the client. The session starts no further operation, so it
    // ends once the current callback lets go of it.
    auto client = std::make_shared<EventClient>(stream_.release_socket(), broadcaster, std::move(slot_));
    broadcaster.Join(client);
    client->Start(text.str(), context_.hub.Greeting());
}

// The limit is 512 * 1024, so the message says 524288 bytes.
void HttpSession::RefuseBody() { Refuse(413, "the body is larger than " + std::to_string(kBodyLimit) + " bytes"); }

void HttpSession::Refuse(int status, const std::string &message, std::string allow) {
    // The body of a refused request is never read: the connection ends with the answer.
    Respond(status, "application/json", ApiError(status, message).body, true, std::move(allow));
}

void HttpSession::Respond(int status, std::string_view contentType, std::string body, bool close, std::string allow) {
    // async_write keeps only a reference to the response, so its callback shares ownership until
    // the last byte is out. Version 11 means HTTP/1.1, used when there is no request to copy it
    // from.
    auto response = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status),
                                                                        parser_ ? parser_->get().version() : 11);
    SetCommonHeaders(*response);
    response->set(http::field::content_type, beast::string_view(contentType.data(), contentType.size()));
    if (!allow.empty()) response->set(http::field::allow, allow);
    // The status matters too: a refusal made before routing still finds the previous request's
    // route in route_.
    if (route_.call == PanelRoute::Call::Asset && status == 200) {
        response->set("Content-Security-Policy",
                      "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; base-uri 'none'; "
                      "form-action 'none'");
    }
    response->body() = std::move(body);
    // The connection stays open only if the client wants it and the caller does not ask to close.
    bool keep = keepAlive_ && !close;
    response->keep_alive(keep);
    // Sets Content-Length from the body, so it must come after the body is in place; on a kept
    // connection the client finds the end of the answer by it.
    response->prepare_payload();
    // A fresh deadline for the write, needed most after the tape calls, which switched the
    // deadline off.
    stream_.expires_after(kRequestTimeout);
    http::async_write(stream_, *response, [self = shared_from_this(), response, keep](beast::error_code error, size_t) {
        if (error || !keep) return self->Shut();
        self->ReadHead();
    });
}

void HttpSession::Shut() {
    // The answer is sent; what the client still sends (a body never read)
    // is read and dropped for a moment, so that closing with unread bytes
    // does not reset the connection before the client has read the answer.
    beast::error_code ignored;
    // Ends only the sending side: the client sees the end of the answer while its own bytes can
    // still be read.
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    // Set once for the whole drain; Linger does not renew it, so a client sending slowly cannot
    // stretch it.
    stream_.expires_after(kLingerTime);
    slot_.Idle();
    Linger(0);
}

void HttpSession::Linger(size_t drained) {
    // Tested before each read, so the total may pass 2097152 bytes by at most one buffer of 4096.
    if (drained > kLingerBytes) {
        stream_.close();
        return;
    }
    stream_.async_read_some(net::buffer(linger_),
                            [self = shared_from_this(), drained](beast::error_code error, size_t read) {
                                // The client's own close arrives as an error too, and is the usual
                                // end of the drain.
                                if (error) {
                                    self->stream_.close();
                                    return;
                                }
                                self->Linger(drained + read);
                            });
}

}  // namespace vadrel::console
