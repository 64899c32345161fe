#include "output/json_text.h"

namespace vadrel::console {

std::string JsonLine(const Json &value) {
    // Texts from requests and files are not always UTF-8: their stray bytes
    // are replaced rather than failing the whole line.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string JsonString(std::string_view utf8) { return JsonLine(Json(std::string(utf8))); }

}  // namespace vadrel::console
