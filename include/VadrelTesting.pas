{
  VadrelTesting: the host's view of the testing fiscal-printer driver, for
  hosts written in Delphi or Free Pascal (any mode).

  A host loads VadrelTesting.dll (32-bit or 64-bit Windows) or
  libVadrelTesting.so (Linux) and calls the twelve functions below. Every text passed in is a
  NUL-terminated 8-bit string in the ANSI code page (a PAnsiChar); every text
  written back into a host buffer is length-prefixed (one length byte, then
  the characters, no NUL): a ShortString. Hand the driver a string[N]
  variable as @S[0] with N (High(S)) as its maximum, and it fills in S.

  The declarations follow include/VadrelTesting.h exactly, build for build:
  on 32-bit Windows eleven exports are stdcall and VadrelDone takes its
  DeviceNumber in EAX and removes nothing from the stack, which is Pascal's
  own default (register) convention for one argument; on Linux and 64-bit
  Windows all twelve use the platform's C convention.

  The 64-bit DLL differs from the 32-bit one only where the platform makes it:
  one calling convention for all twelve exports (VadrelDone takes its
  argument as the others do), and 8-byte pointers, so TDrvEvent is 28 bytes
  there (and on Linux) instead of 20. The names, ordinals, results, events and
  the other two records are the same.
}
unit VadrelTesting;

{$IFDEF FPC}
{$MODE DELPHI}
{$ENDIF}

{$IF DEFINED(MSWINDOWS) AND DEFINED(CPU386)}
{$DEFINE VADREL_WIN32}
{$IFEND}

interface

const
{$IFDEF MSWINDOWS}
  VadrelLibrary = 'VadrelTesting.dll';
{$ELSE}
  { Linked as -lVadrelTesting: libVadrelTesting.so from the package. }
  VadrelLibrary = 'VadrelTesting';
{$ENDIF}

  { Results. }
  VADREL_RESULT_OK = 0;
  VADREL_RESULT_DUPLICATE_DEVICE = 1;     { another device has the same port or DeviceNumber }
  VADREL_RESULT_NO_CUSTOMER_DISPLAY = 4;
  VADREL_RESULT_INIT_FAILED = 200;        { registration failed }
  VADREL_RESULT_SHIFT_TOO_LONG = 201;     { "Shift more than 24 hours" }
  VADREL_RESULT_DEVICE_NOT_READY = 202;   { no device registered, or an injected "Device not ready" }
  VADREL_RESULT_UNBALANCED = 301;         { a receipt whose payments do not match its items }
  VADREL_RESULT_BAD_PARAMETERS = 302;     { bad device parameters }
  VADREL_RESULT_INVALID_XML = 303;        { a request that cannot be loaded }
  VADREL_RESULT_BUFFER_TOO_SMALL = 304;

  { TDrvEvent.Kind. }
  VADREL_EVENT_ERROR = 1;
  VADREL_EVENT_INITIALIZING = 2;
  VADREL_EVENT_INITIALIZED = 3;
  VADREL_EVENT_FISCAL_START = 4;
  VADREL_EVENT_PROGRESS = 10;

  { Status request flags: any of these selects the general part of TDeviceStatus. }
  VADREL_STATUS_GENERAL_MASK = $2 or $100 or $4 or $200 or $400 or $8000;
  { This one selects LastDocNum and LastReceiptNum. }
  VADREL_STATUS_DOC_NUMBERS = $800;

type
  { Older Delphi releases lack the sized integer names. }
{$IF NOT DECLARED(Int32)}
  Int32 = LongInt;
{$IFEND}
{$IF NOT DECLARED(UInt32)}
  UInt32 = LongWord;
{$IFEND}
{$IF NOT DECLARED(UInt16)}
  UInt16 = Word;
{$IFEND}
{$IF NOT DECLARED(PInt32)}
  PInt32 = ^Int32;
{$IFEND}

  PDrvEvent = ^TDrvEvent;
  { The record handed to the host callback; valid only while the callback runs. }
  TDrvEvent = packed record
    RecordSize: Int32;      { SizeOf(TDrvEvent): 20 on the 32-bit build, 28 on 64-bit ones }
    Kind: Int32;            { VADREL_EVENT_... }
    MessageText: PAnsiChar; { NUL-terminated ANSI text }
    Data: Pointer;          { always nil }
    DataSize: Int32;        { always 0 }
  end;

  PDeviceStatus = ^TDeviceStatus;
  { The 75-byte device status record, little-endian, byte-packed. }
  TDeviceStatus = packed record
    Reserved0: array[0..4] of Byte;
    Flag5: Byte;                     { always 0 }
    Flag6: Byte;                     { always 0 }
    Reserved7: array[0..4] of Byte;
    ShiftOpen: Byte;                 { 1 while a shift is open }
    SerialLength: Byte;              { 5 }
    Serial: array[0..4] of AnsiChar; { '12345' }
    Reserved19: array[0..29] of Byte;
    LastShiftNum: UInt16;
    LastDocNum: Int32;
    LastReceiptNum: Int32;
    SaledValue: Int64;
    CashRegValue: Int64;
  end;

  PLogicError = ^TLogicError;
  { The last-error record: the first four bytes belong to the host. The text
    is a ShortString, so ErrorMessage reads it whole. }
  TLogicError = packed record
    HostOwned: array[0..3] of Byte;
    ErrorCode: Int32;
    case Integer of
      0: (ErrorTextLength: Byte; ErrorText: array[0..254] of AnsiChar);
      1: (ErrorMessage: ShortString);
  end;

  { The records' sizes, checked when the unit compiles: 20, 75 and 264 bytes
    on 32-bit builds. }
{$IF SizeOf(TDrvEvent) <> 12 + 2 * SizeOf(Pointer)}
{$MESSAGE FATAL 'TDrvEvent is 12 bytes and two pointers'}
{$IFEND}
{$IF SizeOf(TDeviceStatus) <> 75}
{$MESSAGE FATAL 'TDeviceStatus is 75 bytes'}
{$IFEND}
{$IF SizeOf(TLogicError) <> 264}
{$MESSAGE FATAL 'TLogicError is 264 bytes'}
{$IFEND}

  { The host's event callback. Instance is the driver module's handle, Five
    and One are always 5 and 1. }
  TDrvCallback = procedure(Instance: Pointer; DeviceNumber, Five, One: Int32; Event: PDrvEvent);
    {$IFDEF VADREL_WIN32} stdcall {$ELSE} cdecl {$ENDIF};

{
  What every export promises.

  Results: 0 success; 1 another device has the same port or DeviceNumber;
  4 no customer display; 200 registration failed; 202 no device registered
  (or an injected "device not ready"); 301 a receipt whose payments do not
  match its items; 302 bad device parameters; 303 a request that cannot be
  loaded; 304 a buffer too small. An injected fault (the file
  "FRNextOpError.txt" beside the host executable) returns its own code. An
  internal failure (out of memory) returns 303, or 200 from VadrelInit,
  with every lock left free.

  Scenarios: the file "VadrelTestingScenario.txt" beside the host executable,
  when it is there, holds rules that fail or delay chosen calls of eight
  exports: VadrelInit, VadrelFiscalDocument, VadrelUnfiscalPrint,
  VadrelProgram, VadrelGetStatus, VadrelGetOptions, VadrelGetZReportData and
  VadrelOpenDrawer (the other four never meet a rule). A delay waits up to
  10 minutes before the call's work, holding the export's entry lock (other
  calls of the same export wait too) but not the device table. A fail rule
  with CODE and MESSAGE:
  - VadrelFiscalDocument, VadrelUnfiscalPrint: answers as the fault file
    would with that code and message, for that one call (the fault file wins
    where it is set);
  - VadrelInit: returns CODE with one error event, MESSAGE; no device is
    registered;
  - the other five: return CODE with one error event, MESSAGE, and set the
    last-error register to CODE and MESSAGE; they write nothing more into
    the host's records than they had before the rule was met: VadrelGetStatus
    has zero-filled the status record, VadrelGetOptions has written its three
    texts (the state text "No device initialized") and not the options value,
    VadrelGetZReportData writes neither the buffer nor its size.
  Requests that cannot be loaded are refused as always (303, or 302 from
  VadrelInit) and are not counted by the rules.

  Events: each call hands its own events to the callback of the device it
  worked on, on the calling thread, after its work and before it returns; the
  TDrvEvent and its text are valid only while the callback runs. Callbacks
  never run on two threads at once. A callback may call any export; that
  call's events are delivered inside it. With calls from several threads,
  events of different calls may arrive in another order than the calls ran.

  Threads: any export may be called from any thread. Two calls of the same
  export run one after the other, whatever devices they name (but for
  VadrelGetLastLogicError, VadrelMaxProtocolSupported and
  VadrelCustomerDisplay, which take no entry lock); calls of different
  exports may run at the same time.

  Devices: a DeviceNumber that is not registered names the first registered
  device. The last-error register of that device stores, for these results
  only:
  - 303 for a request that cannot be loaded: 303, "Invalid XML parameters";
  - 301: 301, "Goods price is differ than cash paid";
  - 304 from VadrelGetZReportData: 304 and an empty text;
  - a fault (the fault file's, or a scenario's fail) on VadrelUnfiscalPrint or
    on a fiscal document that moves no money (receipt copy, collection,
    report): its code, with the text "Shift more than 24 hours", "Device not
    ready", "Goods price is differ than cash paid" or "Invalid XML parameters"
    for 201, 202, 301 and 303 and an empty text for any other code, never the
    fault's message;
  - a scenario's fail on VadrelGetStatus, VadrelProgram, VadrelGetOptions,
    VadrelGetZReportData or VadrelOpenDrawer: its code and its message.
  Nothing else changes it: a success, a code of 0, a fault on a money
  document (receipt, return, deletion, cash in or out, invoice), 202 when no
  device is registered, every result of VadrelInit and an internal failure
  leave it as it was. Pointers the host passes may be nil: nothing is
  written through them.

  Buffers: a text buffer's maximum length (DescriptionMax and the like)
  counts characters, at most 255 of them, and the length byte comes before
  them: the buffer needs one byte more than the number passed. A string[N]
  variable S is exactly that: pass @S[0] and High(S), which is N; passing
  SizeOf(S) lets the driver write one byte past its end.

  Counters: a fiscal document whose counters save fails (a read-only file
  or directory, a full disk, something planted at the file's temporary name)
  keeps its result, 0 when it was made: a host that saw an error would make
  it again. It adds an error event, "The counters could not be saved: " with
  the file and the system's error, and a "Counters" block saying the same in
  the exchange log; the device keeps its counters and the next save writes
  them. VadrelDone tells the log only (see there).
}

{ Registers a device with a parameter document (XML text or a file path;
  PORTNAME and PORTCONFIGURATION parameters) and the callback for its events.
  Results 0, 1, 200, 302, or a scenario's fail code. Events: "Driver
  initializing", then "Driver successfully initialized", or an error event.
  Every registration reads the device's counters from the counters file
  (a file that is there but cannot be read fails it with 200); the first one
  on an empty table also reads the fault file. }
function VadrelInit(DeviceNumber: Int32; Request: PAnsiChar; Callback: TDrvCallback; Unused: Int32): Int32;
  {$IFDEF VADREL_WIN32} stdcall {$ELSE} cdecl {$ENDIF}; external VadrelLibrary name 'VadrelInit';

{ Saves the device's counters and releases it; nothing for a number that is
  not registered. No result, no events. A save that fails is tried once
  more; when that fails too, the exchange log's "Counters" block gives the
  reason and the counters that are lost, as the counters file's lines. On
  32-bit Windows the DeviceNumber comes in EAX and the caller's stack is left
  as it was: the register convention. }
procedure VadrelDone(DeviceNumber: Int32);
  {$IFDEF VADREL_WIN32} register {$ELSE} cdecl {$ENDIF}; external VadrelLibrary name 'VadrelDone';

{ The interface version this driver speaks: 1. No lock, no events. }
function VadrelMaxProtocolSupported: Int32;
  {$IFDEF VADREL_WIN32} stdcall {$ELSE} cdecl {$ENDIF}; external VadrelLibrary name 'VadrelMaxProtocolSupported';

{ Zero-fills the 75-byte record, then fills the parts the flags select
  (VADREL_STATUS_GENERAL_MASK, VADREL_STATUS_DOC_NUMBERS). Results 0, 202, or
  a scenario's fail code. Events: two progress events, or a scenario's
  error event. }
function VadrelGetStatus(DeviceNumber: Int32; Status: PDeviceStatus; RequestFlags: UInt32): Int32;
  {$IFDEF VADREL_WIN32} stdcall {$ELSE} cdecl {$ENDIF}; external VadrelLibrary name 'VadrelGetStatus';

{ Prints a non-fiscal document: text lines, bar codes, pauses (the call
  sleeps for each Wait element). Results 0, 202, 303, or an injected fault's
  or a scenario's fail code. Events: a progress event, then a progress or
  error event. }
function VadrelUnfiscalPrint(DeviceNumber: Int32; Request: PAnsiChar; Unused: Int32): Int32;
  {$IFDEF VADREL_WIN32} stdcall {$ELSE} cdecl {$ENDIF}; external VadrelLibrary name 'VadrelUnfiscalPrint';

{ Registers a fiscal document (receipt, return, deletion, copy, cash in and
  out, collection, report, invoice), updates the counters and saves them.
  The status record is zero-filled. Results 0, 202, 301, 303, or an injected
  fault's or a scenario's fail code. Events: "Start the fiscal printing"
  (money documents), then a progress or error event; one error event for
  303; none for 301. A save that fails adds an error event and keeps the
  result (see "Counters" above). }
function VadrelFiscalDocument(DeviceNumber: Int32; Request: PAnsiChar; Status: PDeviceStatus; Unused: Int32): Int32;
  {$IFDEF VADREL_WIN32} stdcall {$ELSE} cdecl {$ENDIF}; external VadrelLibrary name 'VadrelFiscalDocument';

{ Accepts a programming request (clock, tax rates, departments); the
  emulated device keeps none of it. Results 0, 202, 303, or a scenario's fail
  code. Events: one error event for 303 or a scenario's fail. }
function VadrelProgram(DeviceNumber: Int32; Request: PAnsiChar): Int32;
  {$IFDEF VADREL_WIN32} stdcall {$ELSE} cdecl {$ENDIF}; external VadrelLibrary name 'VadrelProgram';

{ Writes the options value and three length-prefixed texts (description,
  version '2', device state), each cut to the size the host gives: a Max of
  N lets the driver write the length byte and at most N characters (at most
  255), so a string[N] variable S goes in as @S[0] with High(S). Results 0,
  202 (the texts are still written), or a scenario's fail code. Events: two
  progress events, or a scenario's error event. }
function VadrelGetOptions(DeviceNumber: Int32; Options: PInt64; Description: PAnsiChar; DescriptionMax: Int32;
  Version: PAnsiChar; VersionMax: Int32; StatusText: PAnsiChar; StatusTextMax: Int32): Int32;
  {$IFDEF VADREL_WIN32} stdcall {$ELSE} cdecl {$ENDIF}; external VadrelLibrary name 'VadrelGetOptions';

{ Opens the emulated drawer: 0, and nothing else happens. A scenario rule
  can delay it or fail it (its code, one error event with its message, and
  the last-error register set); with no device registered no rule applies. }
function VadrelOpenDrawer(DeviceNumber: Int32; Unused: Int32): Int32;
  {$IFDEF VADREL_WIN32} stdcall {$ELSE} cdecl {$ENDIF}; external VadrelLibrary name 'VadrelOpenDrawer';

{ Always 4: there is no customer display. No lock, no events. }
function VadrelCustomerDisplay(Unused1, Unused2, Unused3: Int32): Int32;
  {$IFDEF VADREL_WIN32} stdcall {$ELSE} cdecl {$ENDIF}; external VadrelLibrary name 'VadrelCustomerDisplay';

{ Copies the Z-report data (52 bytes with its NUL) into the buffer. Results
  0, 202, 304 when the buffer is missing or smaller, with BufferSize^ set
  to the size needed, or a scenario's fail code. Events: progress events, or
  an error event. }
function VadrelGetZReportData(DeviceNumber: Int32; Buffer: PAnsiChar; BufferSize: PInt32): Int32;
  {$IFDEF VADREL_WIN32} stdcall {$ELSE} cdecl {$ENDIF}; external VadrelLibrary name 'VadrelGetZReportData';

{ Reads the device's last-error register into the record: the code, and its
  text length-prefixed. The first four bytes stay the host's. It takes no
  entry lock and runs beside any other export: it takes the device table's
  lock shared, and the register's own lock for the copy, so it waits only
  while VadrelInit or VadrelDone changes the table, and never reads a text
  half written. With no device registered the record is left as it was. No
  events. }
procedure VadrelGetLastLogicError(DeviceNumber: Int32; Error: PLogicError);
  {$IFDEF VADREL_WIN32} stdcall {$ELSE} cdecl {$ENDIF}; external VadrelLibrary name 'VadrelGetLastLogicError';

implementation

end.
