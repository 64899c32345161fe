// The page, its style and its script, as the console serves them: found by
// the paths the page names, with their types, byte for byte the files in the
// source tree; nothing else is found.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "panel/web/panel_assets.h"

namespace vadrel::console {
namespace {

std::string SourceFile(const std::string &name) {
    std::ifstream in(std::string(VADREL_PANEL_WEB_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << name << " in " << VADREL_PANEL_WEB_DIR;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PanelAssets, EachPathFindsItsFileWithItsType) {
    struct Case {
        const char *path, *file, *contentType;
    };
    const Case cases[] = {
        {"/", "panel.html", "text/html; charset=utf-8"},
        {"/?token=3f9c", "panel.html", "text/html; charset=utf-8"},
        {"/panel.css", "panel.css", "text/css; charset=utf-8"},
        {"/panel.js", "panel.js", "text/javascript; charset=utf-8"},
        {"/panel.js?v=2", "panel.js", "text/javascript; charset=utf-8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const TPanelAsset *asset = FindPanelAsset(c.path);
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->ContentType, c.contentType);
        std::string expected = SourceFile(c.file);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(asset->Body.size(), expected.size());
        EXPECT_TRUE(asset->Body == expected) << "the embedded bytes differ from " << c.file;
    }
}

TEST(PanelAssets, TheBytesSurviveEveryValue) {
    // The page holds UTF-8 beyond ASCII (the middle dot of its title): bytes
    // above 0x7F must come through as they are.
    const TPanelAsset *page = FindPanelAsset("/");
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->Body.find("\xC2\xB7"), std::string_view::npos);
    EXPECT_EQ(page->Body.substr(0, 15), "<!DOCTYPE html>");
    EXPECT_EQ(page->Body.back(), '\n');
}

TEST(PanelAssets, NothingElseIsFound) {
    for (const char *path : {"", "?token=1", "/panel.html", "/PANEL.CSS", "/panel.css/", "//panel.js", "/./panel.js",
                             "/../panel.js", "/panel.js%00", "panel.js", "/api/panel", "/index.html", "/panel"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(FindPanelAsset(path), nullptr);
    }
}

}  // namespace
}  // namespace vadrel::console
