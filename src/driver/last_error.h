// The per-device last-error register: the code of the last failed operation
// and its text. Successes leave it as it was.
#pragma once

#include <cstdint>
#include <string_view>

#include "VadrelTesting.h"
#include "driver/device_table.h"

namespace vadrel {

// Code 0 changes nothing.
void SetLastLogicError(TPrintDeviceCfg &device, int32_t code) REQUIRES(g_deviceStateLock);
void SetLastLogicError(size_t deviceIndex, int32_t code) REQUIRES_SHARED(g_tableLock) EXCLUDES(g_deviceStateLock);
// With a text of the caller's in place of the code's own.
void SetLastLogicError(size_t deviceIndex, int32_t code, std::string_view text) REQUIRES_SHARED(g_tableLock)
    EXCLUDES(g_deviceStateLock);

// Body of VadrelGetLastLogicError: writes bytes 4 to 8 + n of the record.
void GetLastLogicError(int32_t deviceNumber, TLogicError *error);

}  // namespace vadrel
