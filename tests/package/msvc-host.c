/*
 * A host built the way Microsoft's toolchain builds one: compiled for the
 * MSVC target and linked by an MSVC-compatible linker against
 * VadrelTesting.lib, without any MinGW runtime. It registers a device, asks
 * for the protocol version and releases the device; the exit status says
 * whether every call answered as expected.
 */
#include <stdint.h>

#if defined(_WIN64)
#include "VadrelTesting.h"
#else
/* The header declares VadrelDone's register convention for GCC only; clang
   knows it too, and this host declares the exports it calls itself. */
#define VADREL_CALL __stdcall
typedef struct TDrvEvent TDrvEvent;
typedef void(__stdcall *TDrvCallback)(void *, int32_t, int32_t, int32_t, TDrvEvent *);
__declspec(dllimport) int32_t __stdcall VadrelInit(int32_t, const char *, TDrvCallback, int32_t);
__declspec(dllimport) int32_t __stdcall VadrelMaxProtocolSupported(void);
__declspec(dllimport) int32_t __stdcall VadrelOpenDrawer(int32_t, int32_t);
__declspec(dllimport) void __attribute__((regparm(1))) __cdecl VadrelDone(int32_t);
#endif

static int events;

static void VADREL_CALL OnEvent(void *instance, int32_t device, int32_t five, int32_t one, TDrvEvent *event) {
    (void)instance, (void)device, (void)five, (void)one, (void)event;
    ++events;
}

int start(void) {
    const char *params =
        "<Parameters>"
        "<Parameter Name=\"PortName\" StringValue=\"COM1\"/>"
        "<Parameter Name=\"PortConfiguration\" StringValue=\"Baud=9600\"/>"
        "</Parameters>";
    if (VadrelInit(1, params, OnEvent, 0) != 0) return 2;
    if (events != 2) return 3;
    if (VadrelMaxProtocolSupported() <= 0) return 4;
    if (VadrelOpenDrawer(1, 0) != 0) return 5;
    VadrelDone(1);
    return 0;
}
