// The embedded files, as the build writes them out (panel_asset_bytes.cpp
// in the build directory, made by embed_panel_assets.cmake).
#pragma once

#include <cstddef>

#include "panel/web/panel_assets.h"

namespace vadrel::console {

extern const TPanelAsset kPanelAssetTable[];
extern const size_t kPanelAssetCount;

}  // namespace vadrel::console
