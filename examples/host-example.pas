program HostExample;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}
{$IFDEF MSWINDOWS}{$APPTYPE CONSOLE}{$ENDIF}

uses
  VadrelTesting;

{ stdcall on 32-bit Windows, the C convention elsewhere, as TDrvCallback. }
procedure OnEvent(Instance: Pointer; DeviceNumber, Five, One: Int32; Event: PDrvEvent);
  {$IF DEFINED(MSWINDOWS) AND DEFINED(CPU386)} stdcall {$ELSE} cdecl {$IFEND};
begin
  WriteLn('device ', DeviceNumber, ': kind ', Event^.Kind, ': ', Event^.MessageText);
end;

const
  Params: PAnsiChar = '<Parameters>' +
    '<Parameter Name="PortName" StringValue="COM1"/>' +
    '<Parameter Name="PortConfiguration" StringValue="Baud=9600"/>' +
    '</Parameters>';
  Receipt: PAnsiChar = '<FiscalDocument DocType="RECEIPT"><Receipt>' +
    '<Items><Item Name="Tea" PricePerOne="150" Quantity="2000"/></Items>' +
    '<Payments><Payment TypeIndex="0" Value="300"/></Payments>' +
    '</Receipt></FiscalDocument>';

var
  Status: TDeviceStatus;
  Error: TLogicError;
  Description: string[64];
begin
  if VadrelInit(1, Params, OnEvent, 0) <> VADREL_RESULT_OK then
    Halt(1);

  if VadrelFiscalDocument(1, Receipt, @Status, 0) <> VADREL_RESULT_OK then
  begin
    VadrelGetLastLogicError(1, @Error);
    WriteLn('refused: ', Error.ErrorCode, ' ', Error.ErrorMessage);
  end;

  VadrelGetStatus(1, @Status, VADREL_STATUS_GENERAL_MASK or VADREL_STATUS_DOC_NUMBERS);
  WriteLn('document ', Status.LastDocNum, ', sales ', Status.SaledValue);

  { A length-prefixed text goes straight into a string[N]. }
  VadrelGetOptions(1, nil, @Description[0], High(Description), nil, 0, nil, 0);
  WriteLn('driver: ', Description);

  VadrelDone(1);
end.
