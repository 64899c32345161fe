// The live panel's page, style and script, built into the console from the
// ordinary .html, .css and .js files beside this header.
#pragma once

#include <string_view>

namespace vadrel::console {

struct TPanelAsset {
    std::string_view Path;         // as the browser asks for it: "/", "/panel.css", "/panel.js"
    std::string_view ContentType;  // the Content-Type header to answer with
    std::string_view Body;         // the file's bytes, exactly as in the source tree
};

// The asset a GET of `path` answers with, or nullptr. "/" is the page. A
// query ("/?token=...") is ignored; every other path, in any other spelling,
// finds nothing.
const TPanelAsset *FindPanelAsset(std::string_view path);

}  // namespace vadrel::console
