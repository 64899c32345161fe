// Options and Z-report data: the bodies of VadrelGetOptions and VadrelGetZReportData.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/event_queue.h"

namespace vadrel {

inline constexpr int64_t kDriverOptions = 0x0388DD3F;
inline constexpr std::string_view kDriverDescription = "Testing Driver for Vadrel";
inline constexpr std::string_view kDriverVersion = "2";
inline constexpr std::string_view kNoDeviceState = "No device initialized";

// The Z-report data, 52 bytes with the closing NUL.
inline constexpr std::string_view kZReportData{"<ZReportData> \r  <DepartmentValues /></ZReportData>", 52};
static_assert(kZReportData.size() == 52 && kZReportData.back() == '\0');

// The texts VadrelGetOptions writes before it knows whether a device exists.
void WriteOptionTexts(char *description, int32_t descriptionMax, char *version, int32_t versionMax, char *statusText,
                      int32_t statusTextMax);

// The part of VadrelGetOptions that runs under its entry lock: 0, or 202 when
// the last device was released meanwhile.
int32_t GetDeviceOptions(int32_t deviceNumber, int64_t *options, char *statusText, int32_t statusTextMax,
                         TEventQueue &events);

// The body of VadrelOpenDrawer: 0, or what a scenario rule makes of the call.
int32_t OpenDrawer(int32_t deviceNumber, TEventQueue &events);

// 0 with the data copied, 304 when the buffer is missing or smaller than the
// data (the size then becomes 52), 202 with no device.
int32_t GetZReportData(int32_t deviceNumber, char *buffer, int32_t *bufferSize, TEventQueue &events);

}  // namespace vadrel
