/* A stand-in for VadrelTesting.dll with two conventions changed, on which the
 * package checks must see check_win32_dll.py fail: VadrelGetStatus is cdecl
 * (it leaves its 12 bytes of arguments on the stack), and VadrelDone is
 * stdcall (it takes its argument from the stack and pops it). The other ten
 * are as the header declares them, and must pass. It also imports a function
 * that Windows Vista lacks. Built for 32-bit Windows with -Wl,--kill-at. */
#include <stdint.h>
#include <windows.h>

static volatile int32_t sink;

__declspec(dllexport) int32_t __stdcall VadrelInit(int32_t a, const char *b, void *c, int32_t d) {
    sink = a + d + (b != 0) + (c != 0);
    return 0;
}
__declspec(dllexport) void __stdcall VadrelDone(int32_t a) { sink = a; }
__declspec(dllexport) int32_t __stdcall VadrelMaxProtocolSupported(void) { return 1; }
__declspec(dllexport) int32_t __cdecl VadrelGetStatus(int32_t a, void *b, uint32_t c) {
    sink = a + (b != 0) + (int32_t)c;
    return 0;
}
__declspec(dllexport) int32_t __stdcall VadrelUnfiscalPrint(int32_t a, const char *b, int32_t c) {
    sink = a + c + (b != 0);
    return 0;
}
__declspec(dllexport) int32_t __stdcall VadrelFiscalDocument(int32_t a, const char *b, void *c, int32_t d) {
    sink = a + d + (b != 0) + (c != 0);
    return 0;
}
__declspec(dllexport) int32_t __stdcall VadrelProgram(int32_t a, const char *b) {
    sink = a + (b != 0);
    return 0;
}
__declspec(dllexport) int32_t __stdcall VadrelGetOptions(int32_t a, int64_t *b, char *c, int32_t d, char *e,
                                                         int32_t f, char *g, int32_t h) {
    sink = a + d + f + h + (b != 0) + (c != 0) + (e != 0) + (g != 0);
    return 0;
}
__declspec(dllexport) int32_t __stdcall VadrelOpenDrawer(int32_t a, int32_t b) {
    sink = a + b;
    return 0;
}
__declspec(dllexport) int32_t __stdcall VadrelCustomerDisplay(int32_t a, int32_t b, int32_t c) {
    sink = a + b + c;
    return 4;
}
__declspec(dllexport) int32_t __stdcall VadrelGetZReportData(int32_t a, char *b, int32_t *c) {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now); /* Windows 8 */
    sink = a + (b != 0) + (c != 0) + (int32_t)now.dwLowDateTime;
    return 0;
}
__declspec(dllexport) void __stdcall VadrelGetLastLogicError(int32_t a, void *b) { sink = a + (b != 0); }
