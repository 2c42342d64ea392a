{ host: seals and opens the known passwords (KAT_FILE: lines "HEX SEALED", as
  tests/data/sealed_kat.txt for the tests' seed) through libRAZoDaRuvi.so.1,
  and checks that each failure reads as one. With Free Pascal 3.2:

    lib=$PWD/build/tests/hosts/lib
    mkdir -p units && fpc -FUunits -FE. -k-rpath -k"$lib" examples/hosts/pascal/host.pas
    ./host tests/data/sealed_kat.txt

  The library is loaded by its runtime name, found through the rpath (or, with
  no -k options, on the system's library path). An "external
  'libRAZoDaRuvi.so.1'" declaration would make FPC 3.2 link with -lRAZoDaRuvi,
  which needs the libRAZoDaRuvi.so development link. On Windows, load
  'RAZoDaRuvi.dll'; on 32-bit Windows declare cdecl for the default DLL and
  stdcall for the DLL built with the stdcall convention. }
program host;

{$mode objfpc}{$H+}
{$codepage utf8}

uses
  Classes, ctypes, dynlibs, SysUtils;

{ Boolean is one byte, as C's bool. Not ctypes' cbool: in FPC 3.2 that is
  LongBool, four bytes. }
type
  TVudovCall = function(input: PAnsiChar; outBuf: PAnsiChar; outSize: cint): Boolean; cdecl;
var
  VUDOV_Encrypt, VUDOV_Decrypt: TVudovCall;

function LoadRAZoDaRuvi: Boolean;
var
  Lib: TLibHandle;
begin
  Lib := LoadLibrary('libRAZoDaRuvi.so.1');
  Pointer(VUDOV_Encrypt) := GetProcedureAddress(Lib, 'VUDOV_Encrypt');
  Pointer(VUDOV_Decrypt) := GetProcedureAddress(Lib, 'VUDOV_Decrypt');
  Result := (Lib <> NilHandle) and Assigned(VUDOV_Encrypt) and Assigned(VUDOV_Decrypt);
end;

const
  SealedBufferSize = 51;  { VUDOV_SEALED_BUFFER_SIZE }
  OpenedBufferSize = 129; { VUDOV_OPENED_BUFFER_SIZE }

{ Calls Fn on Input and Buf; a #0 inside Input would cut it short in C. }
function Call(Fn: TVudovCall; const Input: RawByteString; var Buf: array of AnsiChar; Size: Integer): Boolean;
begin
  Result := (Pos(#0, Input) = 0) and Fn(PAnsiChar(Input), @Buf[0], Size);
end;

{ Seals Password, 1 to 18 bytes. Pass text as UTF8Encode(S): an AnsiString
  would be in the locale's code page, or '?' for what it cannot hold. }
function Seal(const Password: RawByteString; out Sealed: RawByteString): Boolean;
var
  Buf: array[0..SealedBufferSize - 1] of AnsiChar;
begin
  Result := Call(VUDOV_Encrypt, Password, Buf, SizeOf(Buf));
  if Result then Sealed := StrPas(PAnsiChar(@Buf[0]));
end;

{ Opens Sealed to the password's bytes: UTF8Decode(Password) gives its text. }
function Open(const Sealed: RawByteString; out Password: RawByteString): Boolean;
var
  Buf: array[0..OpenedBufferSize - 1] of AnsiChar;
begin
  Result := Call(VUDOV_Decrypt, Sealed, Buf, SizeOf(Buf));
  if Result then SetString(Password, PAnsiChar(@Buf[0]), StrLen(PAnsiChar(@Buf[0])));
end;

var
  Checks, Failed: Integer;

procedure Check(OK: Boolean; const What: string);
begin
  Inc(Checks);
  if OK then Exit;
  Inc(Failed);
  WriteLn(StdErr, 'FAILED: ', What);
end;

{ Fn must fail and leave its out buffer, 'x' throughout, as it was. }
procedure ExpectFailure(Fn: TVudovCall; const Input: RawByteString; Size: Integer; const What: string);
var
  Buf, Before: array[0..OpenedBufferSize - 1] of AnsiChar;
begin
  FillChar(Buf, SizeOf(Buf), 'x');
  Before := Buf;
  Check(not Call(Fn, Input, Buf, Size) and (CompareByte(Buf, Before, SizeOf(Buf)) = 0), What);
end;

function FromHex(const Hex: RawByteString): RawByteString;
begin
  SetLength(Result, Length(Hex) div 2);
  SetLength(Result, HexToBin(PAnsiChar(Hex), PAnsiChar(Result), Length(Result)));
end;

const
  Secret: UnicodeString = '密码';
var
  Table: TextFile;
  Line, Hex, Sealed, Got, Hunter2, SecretRow: RawByteString;
  Buf: array[0..7] of AnsiChar;
  Space: Integer;
  OK: Boolean;
begin
  if (ParamCount <> 1) or not LoadRAZoDaRuvi then
  begin
    WriteLn(StdErr, 'usage: host KAT_FILE, with libRAZoDaRuvi.so.1 on the library path');
    Halt(2);
  end;
  AssignFile(Table, ParamStr(1));
  Reset(Table);
  while not Eof(Table) do
  begin
    ReadLn(Table, Line);
    Space := Pos(' ', Line);
    if (Space = 0) or (Line[1] = '#') then
      Continue;
    Hex := Copy(Line, 1, Space - 1);
    Sealed := Trim(Copy(Line, Space + 1, MaxInt));
    OK := Seal(FromHex(Hex), Got) and (Got = Sealed); { before Got is read below }
    Check(OK, 'seal ' + Hex + ': got ' + Got);
    Check(Open(Sealed, Got) and (Got = FromHex(Hex)), 'open ' + Sealed);
    if Hex = '68756e74657232' then Hunter2 := Sealed;
    if Hex = 'e5af86e7a081' then SecretRow := Sealed;
  end;
  CloseFile(Table);
  Check((Hunter2 <> '') and (SecretRow <> ''), ParamStr(1) + ' lacks the rows 68756e74657232 and e5af86e7a081');

  { Through Pascal's own string type: UnicodeString '密码' is e5af86e7a081 in UTF-8. }
  OK := Seal(UTF8Encode(Secret), Got) and (Got = SecretRow);
  Check(OK, 'seal UTF8Encode(Secret): got ' + Got);
  Check(Open(SecretRow, Got) and (UTF8Decode(Got) = Secret), 'open to Secret');

  ExpectFailure(VUDOV_Encrypt, '', SealedBufferSize, 'seal an empty password');
  ExpectFailure(VUDOV_Encrypt, '0123456789abcdefghi', SealedBufferSize, 'seal 19 bytes');
  ExpectFailure(VUDOV_Encrypt, 'passw0rd', 30, 'seal 8 bytes into 30 (needs 31)');
  ExpectFailure(VUDOV_Decrypt, '!@#$%&' + Copy(Hunter2, 7, MaxInt), OpenedBufferSize, 'open a wrong tag');
  ExpectFailure(VUDOV_Decrypt, '!@#$', OpenedBufferSize, 'open a text shorter than the tag');
  ExpectFailure(VUDOV_Decrypt, Hunter2, 7, 'open hunter2 into 7 (needs 8)');
  FillChar(Buf, SizeOf(Buf), 'x');
  Check(Call(VUDOV_Decrypt, Hunter2, Buf, SizeOf(Buf)) and (CompareByte(Buf, PAnsiChar('hunter2'#0)^, 8) = 0),
    'open hunter2 into 8');

  if Failed > 0 then
  begin
    WriteLn(StdErr, 'pascal host: ', Failed, ' of ', Checks, ' checks failed');
    Halt(1);
  end;
  WriteLn('pascal host: ', Checks, ' checks passed');
end.
