/*
 * Turns the JSON body of a request into a typed change, or into an error text that says what is
 * wrong. Both readers first have ParseObject check the syntax and the field names, then test each
 * field's presence, type and content, and stop at the first problem. The change is built in a
 * local variable and moved into the result only after the last check, so a caller sees either a
 * complete change or an error, never a half-filled one.
 */
#include "panel/change_requests.h"

#include <initializer_list>

#include <nlohmann/json.hpp>

#include "requests/integer_text.h"

namespace vadrel::console {
namespace {

using Body = nlohmann::json;

// The object, or an error that names the first field it does not know.
std::optional<Body> ParseObject(std::string_view text, std::initializer_list<std::string_view> known,
                                std::string &error) {
    // The last argument turns exceptions off: bad syntax yields a discarded value, tested next,
    // instead of a throw.
    Body body = Body::parse(text.begin(), text.end(), nullptr, false);
    if (body.is_discarded()) {
        error = "the body is not valid JSON";
        return std::nullopt;
    }
    if (!body.is_object()) {
        error = "the body must be a JSON object";
        return std::nullopt;
    }
    // The library keeps object fields sorted by name, so with unknown fields "z" and "a" the error
    // names "a", whatever their order in the text.
    for (const auto &[name, value] : body.items()) {
        bool listed = false;
        for (std::string_view field : known) listed = listed || name == field;
        if (!listed) {
            error = "unknown field \"" + name + "\"";
            return std::nullopt;
        }
    }
    return body;
}

}  // namespace

ReadChange<FaultChange> ReadFaultChange(std::string_view text) {
    ReadChange<FaultChange> read;
    std::optional<Body> body = ParseObject(text, {"code", "message"}, read.error);
    if (!body) return read;
    FaultChange change;
    auto code = body->find("code");
    if (code == body->end()) {
        read.error = "\"code\" is missing";
        return read;
    }
    if (code->is_number_integer()) {
        // A direct conversion of a huge unsigned number would wrap: 18446744073709551615 would
        // become -1 and pass the range test. Anything unsigned above INT32_MAX is therefore
        // replaced by INT32_MAX + 1, which the test below rejects.
        int64_t value = code->is_number_unsigned() && code->get<uint64_t>() > INT32_MAX ? int64_t{INT32_MAX} + 1
                                                                                        : code->get<int64_t>();
        if (value < INT32_MIN || value > INT32_MAX) {
            read.error = "\"code\" is out of the 32-bit range";
            return read;
        }
        change.code = static_cast<int32_t>(value);
    } else if (code->is_string()) {
        // The driver's own syntax, as a person would type it in the file.
        std::optional<int32_t> value = ParseInteger32(code->get<std::string>());
        if (!value) {
            read.error = "\"code\" is not a number the driver reads: " + code->get<std::string>();
            return read;
        }
        change.code = *value;
    } else {
        // Numbers written with a fraction or an exponent, such as 202.0, also end here, since the
        // parser stores them as floating point.
        read.error = "\"code\" must be a whole number, or a text in the driver's integer syntax";
        return read;
    }
    auto message = body->find("message");
    // The order of the tests matters: the iterator may be used only once it is known not to be the
    // end, and the text read only once it is known to be a string.
    if (message == body->end() || !message->is_string() || message->get<std::string>().empty()) {
        read.error = "\"message\" must be a text that is not empty: the driver sets no fault without one";
        return read;
    }
    change.message = message->get<std::string>();
    // The length is given so that exactly these three characters are searched for. A line break at
    // the very end is refused too, not trimmed.
    if (change.message.find_first_of(std::string_view("\r\n\x1a", 3)) != std::string::npos) {
        read.error = "\"message\" must be one line: the driver reads only the first line of the fault file";
        return read;
    }
    read.change = std::move(change);
    return read;
}

ReadChange<ScenarioChange> ReadScenarioChange(std::string_view text, bool withStamp) {
    ReadChange<ScenarioChange> read;
    // Without a stamp allowed, "stamp" and "force" are refused here as unknown fields, so the
    // optional lookups further down find nothing and serve both cases.
    std::optional<Body> body =
        withStamp ? ParseObject(text, {"text", "stamp", "force"}, read.error) : ParseObject(text, {"text"}, read.error);
    if (!body) return read;
    ScenarioChange change;
    auto scenario = body->find("text");
    // Unlike a fault message, an empty text is accepted.
    if (scenario == body->end() || !scenario->is_string()) {
        read.error = "\"text\" must be a text";
        return read;
    }
    change.text = scenario->get<std::string>();
    // A missing stamp stays unset, which differs from an empty one; a JSON null is refused as not
    // being a text.
    if (auto stamp = body->find("stamp"); stamp != body->end()) {
        if (!stamp->is_string()) {
            read.error = "\"stamp\" must be a text";
            return read;
        }
        change.stamp = stamp->get<std::string>();
    }
    if (auto force = body->find("force"); force != body->end()) {
        if (!force->is_boolean()) {
            read.error = "\"force\" must be true or false";
            return read;
        }
        change.force = force->get<bool>();
    }
    read.change = std::move(change);
    return read;
}

}  // namespace vadrel::console
