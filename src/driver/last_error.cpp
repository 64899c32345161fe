#include "driver/last_error.h"

#include <cstring>

#include "diagnostics/call_record.h"
#include "driver/host_text.h"
#include "driver/result_codes.h"

namespace vadrel {

void SetLastLogicError(TPrintDeviceCfg &device, int32_t code) {
    if (code == 0) return;
    device.LastErrorCode = code;
    device.LastErrorText = LastErrorTextFor(code);
    NoteLastError(code, device.LastErrorText);
}

void SetLastLogicError(size_t deviceIndex, int32_t code) {
    if (code == 0) return;
    platform::Hold<platform::PlainLock> state(g_deviceStateLock);
    SetLastLogicError(g_deviceTable[deviceIndex], code);
}

void SetLastLogicError(size_t deviceIndex, int32_t code, std::string_view text) {
    if (code == 0) return;
    platform::Hold<platform::PlainLock> state(g_deviceStateLock);
    TPrintDeviceCfg &device = g_deviceTable[deviceIndex];
    device.LastErrorCode = code;
    device.LastErrorText.assign(text);
    NoteLastError(code, device.LastErrorText);
}

void GetLastLogicError(int32_t deviceNumber, TLogicError *error) {
    if (!error) return;
    platform::HoldShared table(g_tableLock);
    if (g_deviceTable.empty()) return;
    const TPrintDeviceCfg &device = g_deviceTable[FindDeviceIndex(deviceNumber)];
    int32_t code;
    char text[256];
    {
        platform::Hold<platform::PlainLock> state(g_deviceStateLock);
        code = device.LastErrorCode;
        WriteLengthPrefixed(text, 255, device.LastErrorText);
    }
    std::memcpy(reinterpret_cast<char *>(error) + 4, &code, sizeof code);
    std::memcpy(reinterpret_cast<char *>(error) + 8, text, 1 + static_cast<uint8_t>(text[0]));
    NoteLastError(code, std::string_view(text + 1, static_cast<uint8_t>(text[0])));
}

}  // namespace vadrel
