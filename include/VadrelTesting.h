/*
 * VadrelTesting: the host's view of the testing fiscal-printer driver.
 *
 * A host loads VadrelTesting.dll (32-bit Windows) or libVadrelTesting.so
 * (Linux) and calls the twelve functions below. Every text passed in is a
 * NUL-terminated 8-bit string in the ANSI code page; every text written back
 * into a host buffer is length-prefixed (one length byte, then the characters,
 * no NUL).
 */
#ifndef VADREL_TESTING_H
#define VADREL_TESTING_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define VADREL_CALL __stdcall
#if defined(__GNUC__)
/* VadrelDone takes its DeviceNumber in EAX and removes nothing from the stack. */
#define VADREL_DONE_CALL __attribute__((regparm(1))) __cdecl
#else
#error "VadrelDone takes its argument in EAX: call it through a small assembly thunk with this compiler"
#endif
#else
/* Linux and 64-bit Windows: one calling convention for all. */
#define VADREL_CALL
#define VADREL_DONE_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* The record handed to the host callback; valid only while the callback runs. */
typedef struct TDrvEvent {
    int32_t RecordSize;      /* sizeof(TDrvEvent): 20 on the 32-bit build */
    int32_t Kind;            /* 1 error, 2 initializing, 3 initialized, 4 fiscal start, 10 progress */
    const char *MessageText; /* NUL-terminated ANSI text */
    void *Data;              /* always null */
    int32_t DataSize;        /* always 0 */
} TDrvEvent;

/* The 75-byte device status record, little-endian, byte-packed. */
typedef struct TDeviceStatus {
    uint8_t Reserved0[5];
    uint8_t Flag5;           /* always 0 */
    uint8_t Flag6;           /* always 0 */
    uint8_t Reserved7[5];
    uint8_t ShiftOpen;       /* 1 while a shift is open */
    uint8_t SerialLength;    /* 5 */
    char Serial[5];          /* "12345" */
    uint8_t Reserved19[30];
    uint16_t LastShiftNum;
    int32_t LastDocNum;
    int32_t LastReceiptNum;
    int64_t SaledValue;
    int64_t CashRegValue;
} TDeviceStatus;

/* The last-error record: the first four bytes belong to the host. */
typedef struct TLogicError {
    uint8_t HostOwned[4];
    int32_t ErrorCode;
    uint8_t ErrorTextLength;
    char ErrorText[255];
} TLogicError;

#pragma pack(pop)

typedef void(VADREL_CALL *TDrvCallback)(void *Instance, int32_t DeviceNumber, int32_t Five, int32_t One,
                                        TDrvEvent *Event);

/* Status request flags: any of these selects the general part of TDeviceStatus. */
#define VADREL_STATUS_GENERAL_MASK (0x2u | 0x100u | 0x4u | 0x200u | 0x400u | 0x8000u)
/* This one selects LastDocNum and LastReceiptNum. */
#define VADREL_STATUS_DOC_NUMBERS 0x800u

int32_t VADREL_CALL VadrelInit(int32_t DeviceNumber, const char *Request, TDrvCallback Callback, int32_t Unused);
void VADREL_DONE_CALL VadrelDone(int32_t DeviceNumber);
int32_t VADREL_CALL VadrelMaxProtocolSupported(void);
int32_t VADREL_CALL VadrelGetStatus(int32_t DeviceNumber, TDeviceStatus *Status, uint32_t RequestFlags);
int32_t VADREL_CALL VadrelUnfiscalPrint(int32_t DeviceNumber, const char *Request, int32_t Unused);
int32_t VADREL_CALL VadrelFiscalDocument(int32_t DeviceNumber, const char *Request, TDeviceStatus *Status,
                                         int32_t Unused);
int32_t VADREL_CALL VadrelProgram(int32_t DeviceNumber, const char *Request);
int32_t VADREL_CALL VadrelGetOptions(int32_t DeviceNumber, int64_t *Options, char *Description,
                                     int32_t DescriptionMax, char *Version, int32_t VersionMax, char *StatusText,
                                     int32_t StatusTextMax);
int32_t VADREL_CALL VadrelOpenDrawer(int32_t DeviceNumber, int32_t Unused);
int32_t VADREL_CALL VadrelCustomerDisplay(int32_t Unused1, int32_t Unused2, int32_t Unused3);
int32_t VADREL_CALL VadrelGetZReportData(int32_t DeviceNumber, char *Buffer, int32_t *BufferSize);
void VADREL_CALL VadrelGetLastLogicError(int32_t DeviceNumber, TLogicError *Error);

#ifdef __cplusplus
}
#endif

#if defined(_WIN32) && !defined(_WIN64)
#ifdef __cplusplus
static_assert(sizeof(TDrvEvent) == 20, "TDrvEvent is 20 bytes");
static_assert(sizeof(TDeviceStatus) == 75, "TDeviceStatus is 75 bytes");
static_assert(sizeof(TLogicError) == 264, "TLogicError is 264 bytes");
#else
_Static_assert(sizeof(TDrvEvent) == 20, "TDrvEvent is 20 bytes");
_Static_assert(sizeof(TDeviceStatus) == 75, "TDeviceStatus is 75 bytes");
_Static_assert(sizeof(TLogicError) == 264, "TLogicError is 264 bytes");
#endif
#endif

#endif
