/*
 * Walks the embedded table for an exact match of the request path, once everything from its first
 * '?' is cut.
 */
#include "panel/web/panel_assets.h"

#include "panel/web/panel_asset_table.h"

namespace vadrel::console {

const TPanelAsset *FindPanelAsset(std::string_view path) {
    path = path.substr(0, path.find('?'));
    for (size_t i = 0; i < kPanelAssetCount; ++i) {
        if (kPanelAssetTable[i].Path == path) return &kPanelAssetTable[i];
    }
    return nullptr;
}

}  // namespace vadrel::console
