{
  A Free Pascal host in Delphi mode that knows the driver only through
  include/VadrelTesting.pas.

    pascal_host layout   prints the records' sizes and field offsets, line for
                         line as c_layout prints them from the C header
    pascal_host          registers devices, prints a receipt, reads the
                         status, the last error, the options and the Z report,
                         releases the devices; each check that does not hold
                         prints a FAILED line, and the exit code is then 1

  Run it in a directory of its own, without a counters file: the driver keeps
  its files beside this program, and the checks expect every counter at 0.
}
program pascal_host;

{$MODE DELPHI}

uses
  VadrelTesting;

const
  kParameters: PAnsiChar = '<Parameters>' +
    '<Parameter Name="PortName" StringValue="COM1"/>' +
    '<Parameter Name="PortConfiguration" StringValue="Baud=9600"/>' +
    '</Parameters>';
  kOtherParameters: PAnsiChar = '<Parameters>' +
    '<Parameter Name="PortName" StringValue="COM7"/>' +
    '<Parameter Name="PortConfiguration" StringValue="Baud=9600"/>' +
    '</Parameters>';
  kReceipt: PAnsiChar = '<FiscalDocument DocType="RECEIPT"><Receipt>' +
    '<Items><Item Name="Tea" PricePerOne="150" Quantity="2000"/></Items>' +
    '<Payments><Payment TypeIndex="0" Value="300"/></Payments>' +
    '</Receipt></FiscalDocument>';
  kUnbalancedReceipt: PAnsiChar = '<FiscalDocument DocType="RECEIPT"><Receipt>' +
    '<Items><Item Name="Tea" PricePerOne="150" Quantity="2000"/></Items>' +
    '<Payments><Payment TypeIndex="0" Value="299"/></Payments>' +
    '</Receipt></FiscalDocument>';

type
  TSeenEvent = record
    Instance: Pointer;
    DeviceNumber, Five, One: Int32;
    RecordSize, Kind, DataSize: Int32;
    Data: Pointer;
    Text: ShortString;
  end;

var
  Failures: Integer = 0;
  Seen: array[0..15] of TSeenEvent;
  SeenCount: Integer = 0;

{ The event record and its text live only while the callback runs: keep copies. }
procedure OnEvent(Instance: Pointer; DeviceNumber, Five, One: Int32; Event: PDrvEvent);
  {$IF DEFINED(MSWINDOWS) AND DEFINED(CPU386)} stdcall {$ELSE} cdecl {$IFEND};
begin
  if SeenCount > High(Seen) then
    Exit;
  Seen[SeenCount].Instance := Instance;
  Seen[SeenCount].DeviceNumber := DeviceNumber;
  Seen[SeenCount].Five := Five;
  Seen[SeenCount].One := One;
  Seen[SeenCount].RecordSize := Event^.RecordSize;
  Seen[SeenCount].Kind := Event^.Kind;
  Seen[SeenCount].Data := Event^.Data;
  Seen[SeenCount].DataSize := Event^.DataSize;
  Seen[SeenCount].Text := Event^.MessageText;
  Inc(SeenCount);
end;

function IntText(Value: Int64): ShortString;
begin
  Str(Value, Result);
end;

procedure Check(Holds: Boolean; const What: ShortString);
begin
  if not Holds then
  begin
    WriteLn('FAILED  ', What);
    Inc(Failures);
  end;
end;

procedure CheckInt(Got, Expected: Int64; const What: ShortString);
begin
  Check(Got = Expected, What + ': ' + IntText(Got) + ', expected ' + IntText(Expected));
end;

procedure CheckText(const Got, Expected, What: ShortString);
begin
  Check(Got = Expected, What + ': "' + Got + '", expected "' + Expected + '"');
end;

{ The call just made delivered exactly these events, in this order, each for
  DeviceNumber and in the record's own form. }
procedure CheckEvents(const What: ShortString; DeviceNumber: Int32; const Kinds: array of Int32;
  const Texts: array of ShortString);
var
  I: Integer;
  Where: ShortString;
begin
  CheckInt(SeenCount, Length(Kinds), What + ': events');
  for I := 0 to SeenCount - 1 do
  begin
    if I > High(Kinds) then
      Break;
    Where := What + ': event ' + IntText(I + 1);
    CheckInt(Seen[I].Kind, Kinds[I], Where + ' kind');
    CheckText(Seen[I].Text, Texts[I], Where + ' text');
    CheckInt(Seen[I].DeviceNumber, DeviceNumber, Where + ' DeviceNumber');
    CheckInt(Seen[I].Five, 5, Where + ' Five');
    CheckInt(Seen[I].One, 1, Where + ' One');
    CheckInt(Seen[I].RecordSize, SizeOf(TDrvEvent), Where + ' RecordSize');
    CheckInt(Seen[I].DataSize, 0, Where + ' DataSize');
    Check(Seen[I].Data = nil, Where + ': Data is not nil');
    Check(Seen[I].Instance <> nil, Where + ': Instance is nil');
  end;
  SeenCount := 0;
end;

procedure PrintLayout;
var
  Event: TDrvEvent;
  Status: TDeviceStatus;
  Error: TLogicError;

  procedure Size(const Name: ShortString; Bytes: SizeInt);
  begin
    WriteLn(Name, ' size ', Bytes);
  end;

  procedure Field(const Name: ShortString; Base, At: Pointer);
  begin
    WriteLn(Name, ' ', PtrUInt(At) - PtrUInt(Base));
  end;

begin
  Size('TDrvEvent', SizeOf(TDrvEvent));
  Field('TDrvEvent.RecordSize', @Event, @Event.RecordSize);
  Field('TDrvEvent.Kind', @Event, @Event.Kind);
  Field('TDrvEvent.MessageText', @Event, @Event.MessageText);
  Field('TDrvEvent.Data', @Event, @Event.Data);
  Field('TDrvEvent.DataSize', @Event, @Event.DataSize);

  Size('TDeviceStatus', SizeOf(TDeviceStatus));
  Field('TDeviceStatus.Reserved0', @Status, @Status.Reserved0);
  Field('TDeviceStatus.Flag5', @Status, @Status.Flag5);
  Field('TDeviceStatus.Flag6', @Status, @Status.Flag6);
  Field('TDeviceStatus.Reserved7', @Status, @Status.Reserved7);
  Field('TDeviceStatus.ShiftOpen', @Status, @Status.ShiftOpen);
  Field('TDeviceStatus.SerialLength', @Status, @Status.SerialLength);
  Field('TDeviceStatus.Serial', @Status, @Status.Serial);
  Field('TDeviceStatus.Reserved19', @Status, @Status.Reserved19);
  Field('TDeviceStatus.LastShiftNum', @Status, @Status.LastShiftNum);
  Field('TDeviceStatus.LastDocNum', @Status, @Status.LastDocNum);
  Field('TDeviceStatus.LastReceiptNum', @Status, @Status.LastReceiptNum);
  Field('TDeviceStatus.SaledValue', @Status, @Status.SaledValue);
  Field('TDeviceStatus.CashRegValue', @Status, @Status.CashRegValue);

  Size('TLogicError', SizeOf(TLogicError));
  Field('TLogicError.HostOwned', @Error, @Error.HostOwned);
  Field('TLogicError.ErrorCode', @Error, @Error.ErrorCode);
  Field('TLogicError.ErrorTextLength', @Error, @Error.ErrorTextLength);
  Field('TLogicError.ErrorText', @Error, @Error.ErrorText);
end;

procedure CheckFixedAnswers;
begin
  CheckInt(VadrelMaxProtocolSupported, 1, 'VadrelMaxProtocolSupported');
  CheckInt(VadrelCustomerDisplay(0, 0, 0), VADREL_RESULT_NO_CUSTOMER_DISPLAY, 'VadrelCustomerDisplay');
  CheckInt(VadrelOpenDrawer(1, 0), VADREL_RESULT_OK, 'VadrelOpenDrawer');
end;

{ Before any registration the options call fails, but still writes its texts. }
procedure CheckOptionsWithoutDevice;
var
  Options: Int64;
  Description, Version, State: string[255];
begin
  Options := -1;
  CheckInt(VadrelGetOptions(1, @Options, @Description[0], High(Description), @Version[0], High(Version),
    @State[0], High(State)), VADREL_RESULT_DEVICE_NOT_READY, 'VadrelGetOptions with no device');
  CheckText(State, 'No device initialized', 'VadrelGetOptions with no device: state');
  CheckText(Version, '2', 'VadrelGetOptions with no device: version');
  CheckInt(Options, -1, 'VadrelGetOptions with no device: options value');
  CheckInt(SeenCount, 0, 'VadrelGetOptions with no device: events');
end;

procedure CheckRegistration;
begin
  CheckInt(VadrelInit(1, kParameters, OnEvent, 0), VADREL_RESULT_OK, 'VadrelInit(1)');
  CheckEvents('VadrelInit(1)', 1, [VADREL_EVENT_INITIALIZING, VADREL_EVENT_INITIALIZED],
    ['Driver initializing', 'Driver successfully initialized']);
  CheckInt(VadrelInit(1, kOtherParameters, OnEvent, 0), VADREL_RESULT_DUPLICATE_DEVICE, 'VadrelInit(1) again');
  SeenCount := 0;
end;

procedure CheckReceipts;
var
  Status: TDeviceStatus;
  Error: TLogicError;
begin
  FillChar(Status, SizeOf(Status), $A5);
  CheckInt(VadrelFiscalDocument(1, kReceipt, @Status, 0), VADREL_RESULT_OK, 'VadrelFiscalDocument, a receipt');
  CheckEvents('VadrelFiscalDocument, a receipt', 1, [VADREL_EVENT_FISCAL_START, VADREL_EVENT_PROGRESS],
    ['Start the fiscal printing', 'The fiscal printing has been successfully completed']);
  CheckInt(Status.LastDocNum, 0, 'VadrelFiscalDocument zero-fills the status: LastDocNum');
  CheckInt(Status.CashRegValue, 0, 'VadrelFiscalDocument zero-fills the status: CashRegValue');

  CheckInt(VadrelFiscalDocument(1, kUnbalancedReceipt, nil, 0), VADREL_RESULT_UNBALANCED,
    'VadrelFiscalDocument, an unbalanced receipt');
  CheckEvents('VadrelFiscalDocument, an unbalanced receipt', 1, [], []);

  FillChar(Error, SizeOf(Error), $A5);
  Error.HostOwned[0] := Ord('P');
  Error.HostOwned[3] := Ord('s');
  VadrelGetLastLogicError(1, @Error);
  CheckInt(Error.ErrorCode, VADREL_RESULT_UNBALANCED, 'VadrelGetLastLogicError: ErrorCode');
  CheckText(Error.ErrorMessage, 'Goods price is differ than cash paid', 'VadrelGetLastLogicError: ErrorMessage');
  CheckInt(Error.ErrorTextLength, 36, 'VadrelGetLastLogicError: ErrorTextLength');
  Check(Error.ErrorText[0] = 'G', 'VadrelGetLastLogicError: ErrorText does not start with G');
  Check((Error.HostOwned[0] = Ord('P')) and (Error.HostOwned[1] = $A5) and (Error.HostOwned[3] = Ord('s')),
    'VadrelGetLastLogicError wrote into the host''s four bytes');
  CheckInt(SeenCount, 0, 'VadrelGetLastLogicError: events');
end;

procedure CheckStatus(const What: ShortString; Documents: Int32; ShiftOpen: Byte);
var
  Status: TDeviceStatus;
  I: Integer;
  Reserved: Boolean;
begin
  FillChar(Status, SizeOf(Status), $A5);
  CheckInt(VadrelGetStatus(1, @Status, VADREL_STATUS_GENERAL_MASK or VADREL_STATUS_DOC_NUMBERS), VADREL_RESULT_OK,
    What);
  CheckEvents(What, 1, [VADREL_EVENT_PROGRESS, VADREL_EVENT_PROGRESS],
    ['Getting the device status', 'The device status has successfully obtained']);
  CheckInt(Status.LastDocNum, Documents, What + ': LastDocNum');
  CheckInt(Status.LastReceiptNum, Documents, What + ': LastReceiptNum');
  CheckInt(Status.SaledValue, 300 * Documents, What + ': SaledValue');
  CheckInt(Status.CashRegValue, 300 * Documents, What + ': CashRegValue');
  CheckInt(Status.ShiftOpen, ShiftOpen, What + ': ShiftOpen');
  CheckInt(Status.LastShiftNum, 0, What + ': LastShiftNum');
  CheckInt(Status.SerialLength, 5, What + ': SerialLength');
  Check((Status.Serial[0] = '1') and (Status.Serial[4] = '5'), What + ': Serial is not 12345');
  Reserved := (Status.Flag5 = 0) and (Status.Flag6 = 0);
  for I := 0 to High(Status.Reserved0) do
    Reserved := Reserved and (Status.Reserved0[I] = 0);
  for I := 0 to High(Status.Reserved7) do
    Reserved := Reserved and (Status.Reserved7[I] = 0);
  for I := 0 to High(Status.Reserved19) do
    Reserved := Reserved and (Status.Reserved19[I] = 0);
  Check(Reserved, What + ': the flags and reserved bytes are not zero-filled');
end;

{ The options' texts go into string[N] variables, each cut to its N; the byte
  after the shortest one stays the host's. }
procedure CheckOptions;
type
  TShortWithCanary = packed record
    Text: string[10];
    Canary: Byte;
  end;
var
  Options: Int64;
  Short: TShortWithCanary;
  Version: string[1];
  State: string[40];
  Description: string[255];
begin
  Short.Canary := $5A;
  State := 'not written';
  CheckInt(VadrelGetOptions(1, @Options, @Short.Text[0], High(Short.Text), @Version[0], High(Version),
    @State[0], High(State)), VADREL_RESULT_OK, 'VadrelGetOptions');
  CheckEvents('VadrelGetOptions', 1, [VADREL_EVENT_PROGRESS, VADREL_EVENT_PROGRESS],
    ['Getting the device options', 'The device options has successfully obtained']);
  CheckInt(Options, $0388DD3F, 'VadrelGetOptions: options value');
  CheckText(Short.Text, 'Testing Dr', 'VadrelGetOptions: description in a string[10]');
  CheckInt(Short.Canary, $5A, 'VadrelGetOptions: the byte after the string[10]');
  CheckText(Version, '2', 'VadrelGetOptions: version in a string[1]');
  CheckText(State, '', 'VadrelGetOptions: state with a device registered');

  CheckInt(VadrelGetOptions(1, nil, @Description[0], High(Description), nil, 0, nil, 0), VADREL_RESULT_OK,
    'VadrelGetOptions with nil buffers');
  CheckText(Description, 'Testing Driver for Vadrel', 'VadrelGetOptions: description in a string[255]');
  SeenCount := 0;
end;

procedure CheckZReport;
var
  Buffer: array[0..63] of AnsiChar;
  Size: Int32;
begin
  Size := 10;
  CheckInt(VadrelGetZReportData(1, @Buffer[0], @Size), VADREL_RESULT_BUFFER_TOO_SMALL,
    'VadrelGetZReportData, 10 bytes');
  CheckInt(Size, 52, 'VadrelGetZReportData: the size it needs');
  SeenCount := 0;
  CheckInt(VadrelGetZReportData(1, @Buffer[0], @Size), VADREL_RESULT_OK, 'VadrelGetZReportData, 52 bytes');
  CheckInt(Length(PAnsiChar(@Buffer[0])), 51, 'VadrelGetZReportData: the text before its NUL');
  SeenCount := 0;
end;

{ VadrelDone must reach the driver with the right DeviceNumber (on 32-bit
  Windows in EAX): a released number registers again, the other stays taken. }
procedure CheckRelease;
var
  Status: TDeviceStatus;
begin
  CheckInt(VadrelInit(7, kOtherParameters, OnEvent, 0), VADREL_RESULT_OK, 'VadrelInit(7)');
  SeenCount := 0;
  VadrelDone(7);
  CheckInt(SeenCount, 0, 'VadrelDone(7): events');
  CheckInt(VadrelInit(7, kOtherParameters, OnEvent, 0), VADREL_RESULT_OK, 'VadrelInit(7) after VadrelDone(7)');
  CheckInt(VadrelInit(1, kParameters, OnEvent, 0), VADREL_RESULT_DUPLICATE_DEVICE,
    'VadrelInit(1) after VadrelDone(7)');
  VadrelDone(7);
  VadrelDone(1);
  SeenCount := 0;
  CheckInt(VadrelGetStatus(1, @Status, VADREL_STATUS_GENERAL_MASK), VADREL_RESULT_DEVICE_NOT_READY,
    'VadrelGetStatus after every VadrelDone');
  CheckInt(SeenCount, 0, 'VadrelGetStatus after every VadrelDone: events');
end;

begin
  if ParamStr(1) = 'layout' then
  begin
    PrintLayout;
    Halt(0);
  end;

  CheckFixedAnswers;
  CheckOptionsWithoutDevice;
  CheckRegistration;
  CheckStatus('VadrelGetStatus before the receipt', 0, 0);
  CheckReceipts;
  CheckStatus('VadrelGetStatus after the receipt', 1, 1);
  CheckOptions;
  CheckZReport;
  CheckRelease;

  { The release saved the counters: a new registration reads them back. }
  CheckInt(VadrelInit(1, kParameters, OnEvent, 0), VADREL_RESULT_OK, 'VadrelInit(1) after the release');
  SeenCount := 0;
  CheckStatus('VadrelGetStatus after registering again', 1, 1);
  VadrelDone(1);

  if Failures > 0 then
  begin
    WriteLn(Failures, ' checks failed');
    Halt(1);
  end;
  WriteLn('every check held');
end.
