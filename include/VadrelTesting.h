/*
 * VadrelTesting: the host's view of the testing fiscal-printer driver.
 *
 * A host loads VadrelTesting.dll (32-bit or 64-bit Windows) or
 * libVadrelTesting.so (Linux) and calls the twelve functions below. Every
 * text passed in is a NUL-terminated 8-bit string in the ANSI code page; every
 * text written back into a host buffer is length-prefixed (one length byte,
 * then the characters, no NUL).
 *
 * The 64-bit DLL differs from the 32-bit one only where the platform makes it:
 * one calling convention for all twelve exports (VadrelDone takes its
 * argument as the others do), and 8-byte pointers, so TDrvEvent is 28 bytes
 * there (and on Linux) instead of 20. The names, ordinals, results, events and
 * the other two records are the same.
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
    int32_t RecordSize;      /* sizeof(TDrvEvent): 20 on the 32-bit build, 28 on 64-bit ones */
    int32_t Kind;            /* 1 error, 2 initializing, 3 initialized, 4 fiscal start, 10 progress */
    const char *MessageText; /* NUL-terminated ANSI text */
    void *Data;              /* always null */
    int32_t DataSize;        /* always 0 */
} TDrvEvent;

/* The 75-byte device status record, little-endian, byte-packed. */
typedef struct TDeviceStatus {
    uint8_t Reserved0[5];
    uint8_t Flag5; /* always 0 */
    uint8_t Flag6; /* always 0 */
    uint8_t Reserved7[5];
    uint8_t ShiftOpen;    /* 1 while a shift is open */
    uint8_t SerialLength; /* 5 */
    char Serial[5];       /* "12345" */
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

/*
 * What every export promises.
 *
 * Results: 0 success; 1 another device has the same port or DeviceNumber;
 * 4 no customer display; 200 registration failed; 202 no device registered
 * (or an injected "device not ready"); 301 a receipt whose payments do not
 * match its items; 302 bad device parameters; 303 a request that cannot be
 * loaded; 304 a buffer too small. An injected fault (the file
 * "FRNextOpError.txt" beside the host executable) returns its own code. An
 * internal failure (out of memory) returns 303, or 200 from VadrelInit,
 * with every lock left free.
 *
 * Scenarios: the file "VadrelTestingScenario.txt" beside the host executable,
 * when it is there, holds rules that fail or delay chosen calls of eight
 * exports: VadrelInit, VadrelFiscalDocument, VadrelUnfiscalPrint,
 * VadrelProgram, VadrelGetStatus, VadrelGetOptions, VadrelGetZReportData and
 * VadrelOpenDrawer (the other four never meet a rule). A delay waits up to
 * 10 minutes before the call's work, holding the export's entry lock (other
 * calls of the same export wait too) but not the device table. A fail rule
 * with CODE and MESSAGE:
 * - VadrelFiscalDocument, VadrelUnfiscalPrint: answers as the fault file
 *   would with that code and message, for that one call (the fault file wins
 *   where it is set);
 * - VadrelInit: returns CODE with one error event, MESSAGE; no device is
 *   registered;
 * - the other five: return CODE with one error event, MESSAGE, and set the
 *   last-error register to CODE and MESSAGE; they write nothing more into
 *   the host's records than they had before the rule was met: VadrelGetStatus
 *   has zero-filled the status record, VadrelGetOptions has written its three
 *   texts (the state text "No device initialized") and not the options value,
 *   VadrelGetZReportData writes neither the buffer nor its size.
 * Requests that cannot be loaded are refused as always (303, or 302 from
 * VadrelInit) and are not counted by the rules.
 *
 * Events: each call hands its own events to the callback of the device it
 * worked on, on the calling thread, after its work and before it returns; the
 * TDrvEvent and its text are valid only while the callback runs. Callbacks
 * never run on two threads at once. A callback may call any export; that
 * call's events are delivered inside it. With calls from several threads,
 * events of different calls may arrive in another order than the calls ran.
 *
 * Threads: any export may be called from any thread. Two calls of the same
 * export run one after the other, whatever devices they name (but for
 * VadrelGetLastLogicError, VadrelMaxProtocolSupported and
 * VadrelCustomerDisplay, which take no entry lock); calls of different
 * exports may run at the same time.
 *
 * Devices: a DeviceNumber that is not registered names the first registered
 * device. The last-error register of that device stores, for these results
 * only:
 * - 303 for a request that cannot be loaded: 303, "Invalid XML parameters";
 * - 301: 301, "Goods price is differ than cash paid";
 * - 304 from VadrelGetZReportData: 304 and an empty text;
 * - a fault (the fault file's, or a scenario's fail) on VadrelUnfiscalPrint or
 *   on a fiscal document that moves no money (receipt copy, collection,
 *   report): its code, with the text "Shift more than 24 hours", "Device not
 *   ready", "Goods price is differ than cash paid" or "Invalid XML parameters"
 *   for 201, 202, 301 and 303 and an empty text for any other code, never the
 *   fault's message;
 * - a scenario's fail on VadrelGetStatus, VadrelProgram, VadrelGetOptions,
 *   VadrelGetZReportData or VadrelOpenDrawer: its code and its message.
 * Nothing else changes it: a success, a code of 0, a fault on a money
 * document (receipt, return, deletion, cash in or out, invoice), 202 when no
 * device is registered, every result of VadrelInit and an internal failure
 * leave it as it was. Pointers the host passes may be null: nothing is
 * written through them.
 *
 * Buffers: a text buffer's maximum length (DescriptionMax and the like)
 * counts characters, at most 255 of them, and the length byte comes before
 * them: the buffer needs one byte more than the number passed. A C host
 * passes sizeof(buffer) - 1; passing sizeof(buffer) lets the driver write
 * one byte past the buffer's end.
 *
 * Counters: a fiscal document whose counters save fails (a read-only file
 * or directory, a full disk, something planted at the file's temporary name)
 * keeps its result, 0 when it was made: a host that saw an error would make
 * it again. It adds an error event, "The counters could not be saved: " with
 * the file and the system's error, and a "Counters" block saying the same in
 * the exchange log; the device keeps its counters and the next save writes
 * them. VadrelDone tells the log only (see there).
 */

/* Registers a device with a parameter document (XML text or a file path;
 * PORTNAME and PORTCONFIGURATION parameters) and the callback for its events.
 * Results 0, 1, 200, 302, or a scenario's fail code. Events: "Driver
 * initializing", then "Driver successfully initialized", or an error event.
 * Every registration reads the device's counters from the counters file
 * (a file that is there but cannot be read fails it with 200); the first one
 * on an empty table also reads the fault file. */
int32_t VADREL_CALL VadrelInit(int32_t DeviceNumber, const char *Request, TDrvCallback Callback, int32_t Unused);

/* Saves the device's counters and releases it; nothing for a number that is
 * not registered. No result, no events. A save that fails is tried once
 * more; when that fails too, the exchange log's "Counters" block gives the
 * reason and the counters that are lost, as the counters file's lines. On
 * 32-bit Windows the DeviceNumber comes in EAX and the caller's stack is left
 * as it was. */
void VADREL_DONE_CALL VadrelDone(int32_t DeviceNumber);

/* The interface version this driver speaks: 1. No lock, no events. */
int32_t VADREL_CALL VadrelMaxProtocolSupported(void);

/* Zero-fills the 75-byte record, then fills the parts the flags select
 * (VADREL_STATUS_GENERAL_MASK, VADREL_STATUS_DOC_NUMBERS). Results 0, 202, or
 * a scenario's fail code. Events: two progress events, or a scenario's
 * error event. */
int32_t VADREL_CALL VadrelGetStatus(int32_t DeviceNumber, TDeviceStatus *Status, uint32_t RequestFlags);

/* Prints a non-fiscal document: text lines, bar codes, pauses (the call
 * sleeps for each Wait element). Results 0, 202, 303, or an injected fault's
 * or a scenario's fail code. Events: a progress event, then a progress or
 * error event. */
int32_t VADREL_CALL VadrelUnfiscalPrint(int32_t DeviceNumber, const char *Request, int32_t Unused);

/* Registers a fiscal document (receipt, return, deletion, copy, cash in and
 * out, collection, report, invoice), updates the counters and saves them.
 * The status record is zero-filled. Results 0, 202, 301, 303, or an injected
 * fault's or a scenario's fail code. Events: "Start the fiscal printing"
 * (money documents), then a progress or error event; one error event for
 * 303; none for 301. A save that fails adds an error event and keeps the
 * result (see "Counters" above). */
int32_t VADREL_CALL VadrelFiscalDocument(int32_t DeviceNumber, const char *Request, TDeviceStatus *Status,
                                         int32_t Unused);

/* Accepts a programming request (clock, tax rates, departments); the
 * emulated device keeps none of it. Results 0, 202, 303, or a scenario's fail
 * code. Events: one error event for 303 or a scenario's fail. */
int32_t VADREL_CALL VadrelProgram(int32_t DeviceNumber, const char *Request);

/* Writes the options value and three length-prefixed texts (description,
 * version "2", device state), each cut to the length the host gives. Results
 * 0, 202 (the texts are still written), or a scenario's fail code. Events:
 * two progress events, or a scenario's error event.
 * DescriptionMax, VersionMax, StatusTextMax: the most characters to write
 * into the buffer before it (at most 255). The length byte comes first, so
 * the buffer must hold one byte more: pass sizeof(buffer) - 1. */
int32_t VADREL_CALL VadrelGetOptions(int32_t DeviceNumber, int64_t *Options, char *Description, int32_t DescriptionMax,
                                     char *Version, int32_t VersionMax, char *StatusText, int32_t StatusTextMax);

/* Opens the emulated drawer: 0, and nothing else happens. A scenario rule
 * can delay it or fail it (its code, one error event with its message, and
 * the last-error register set); with no device registered no rule applies. */
int32_t VADREL_CALL VadrelOpenDrawer(int32_t DeviceNumber, int32_t Unused);

/* Always 4: there is no customer display. No lock, no events. */
int32_t VADREL_CALL VadrelCustomerDisplay(int32_t Unused1, int32_t Unused2, int32_t Unused3);

/* Copies the Z-report data (52 bytes with its NUL) into the buffer. Results
 * 0, 202, 304 when the buffer is missing or smaller, with *BufferSize set
 * to the size needed, or a scenario's fail code. Events: progress events, or
 * an error event. */
int32_t VADREL_CALL VadrelGetZReportData(int32_t DeviceNumber, char *Buffer, int32_t *BufferSize);

/* Reads the device's last-error register into the record: the code, and its
 * text length-prefixed. The first four bytes stay the host's. It takes no
 * entry lock and runs beside any other export: it takes the device table's
 * lock shared, and the register's own lock for the copy, so it waits only
 * while VadrelInit or VadrelDone changes the table, and never reads a text
 * half written. With no device registered the record is left as it was. No
 * events. */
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
