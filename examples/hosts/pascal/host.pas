{ SPDX-License-Identifier: Apache-2.0 }
{ host: seals and opens passwords through libRAZoDaRuvi.so.1, opens texts the
  checked way (docs/hosts.md), and checks the results against KNOWN_FILE, each
  failure, and calls from threads. KNOWN_FILE holds lines "HEX SEALED" (a
  password's bytes in hex and its sealed text) and "malformed TEXT" or
  "foreign TEXT" (a text the checked open must refuse so); the tests write it
  for the tests' seed. With Free Pascal 3.2:

    lib=$PWD/build/tests/hosts/lib
    mkdir -p units && fpc -FUunits -FE. -k-rpath -k"$lib" examples/hosts/pascal/host.pas
    ./host known.txt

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
  {$ifdef unix}cthreads,{$endif} { first: TThread needs it on Unix }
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

{ Opens Sealed to the password's bytes: UTF8Decode(Password) gives its text.
  Tolerant, as the library is: use OpenChecked where the passwords are text. }
function Open(const Sealed: RawByteString; out Password: RawByteString): Boolean;
var
  Buf: array[0..OpenedBufferSize - 1] of AnsiChar;
begin
  Result := Call(VUDOV_Decrypt, Sealed, Buf, SizeOf(Buf));
  if Result then SetString(Password, PAnsiChar(@Buf[0]), StrLen(PAnsiChar(@Buf[0])));
end;

type
  TCheckedStatus = (csOk, csMalformed, csForeign);

{ Whether Text is the tag and the Base64 of one or two blocks in the one
  spelling sealing gives: the pattern of docs/hosts.md, written out. }
function HasSealedForm(const Text: RawByteString): Boolean;
const
  Digits = ['A'..'Z', 'a'..'z', '0'..'9', '+', '/'];
var
  Count, I: Integer;
  Last: set of AnsiChar;
  Pad: RawByteString;
begin
  Result := False;
  if Copy(Text, 1, 6) <> '!@#$%^' then Exit;
  case Length(Text) of
    30: begin Count := 21; Last := ['A', 'Q', 'g', 'w']; Pad := '=='; end;
    50: begin Count := 42; Last := ['A', 'E', 'I', 'M', 'Q', 'U', 'Y', 'c', 'g', 'k', 'o', 's', 'w', '0', '4', '8']; Pad := '='; end;
  else
    Exit;
  end;
  for I := 7 to 6 + Count do
    if not (Text[I] in Digits) then Exit;
  Result := (Text[7 + Count] in Last) and (Copy(Text, 8 + Count, MaxInt) = Pad);
end;

{ Whether Bytes are UTF-8 text: valid UTF-8 (no overlong form, surrogate or
  code point past U+10FFFF) with no control character but tab. Written out:
  FPC's UTF-8 conversions let some invalid forms through. }
function IsText(const Bytes: RawByteString): Boolean;
var
  I, K, Len: Integer;
  Lead: Byte;
  Code, Min: Cardinal;
begin
  Result := False;
  I := 1;
  while I <= Length(Bytes) do
  begin
    Lead := Ord(Bytes[I]);
    if Lead < $80 then begin Len := 1; Min := 0; Code := Lead; end
    else if (Lead >= $C2) and (Lead <= $DF) then begin Len := 2; Min := $80; Code := Lead and $1F; end
    else if (Lead >= $E0) and (Lead <= $EF) then begin Len := 3; Min := $800; Code := Lead and $0F; end
    else if (Lead >= $F0) and (Lead <= $F4) then begin Len := 4; Min := $10000; Code := Lead and $07; end
    else Exit;
    if I + Len - 1 > Length(Bytes) then Exit;
    for K := I + 1 to I + Len - 1 do
    begin
      if (Ord(Bytes[K]) and $C0) <> $80 then Exit;
      Code := (Code shl 6) or (Ord(Bytes[K]) and $3F);
    end;
    if (Code < Min) or (Code > $10FFFF) or ((Code >= $D800) and (Code <= $DFFF)) then Exit;
    if ((Code < $20) and (Code <> 9)) or ((Code >= $7F) and (Code < $A0)) then Exit;
    Inc(I, Len);
  end;
  Result := True;
end;

{ Opens Sealed only when it is a text sealed under this library's seed, as
  far as can be told: csMalformed for a text not in the form sealing gives,
  csForeign for one in that form that opens to something that is not UTF-8
  text or does not seal back to it (another seed, or damage). }
function OpenChecked(const Sealed: RawByteString; out Password: RawByteString): TCheckedStatus;
var
  Again: RawByteString;
begin
  Password := '';
  if not HasSealedForm(Sealed) then Exit(csMalformed);
  if not Open(Sealed, Password) or (Password = '') or not IsText(Password)
     or not Seal(Password, Again) or (Again <> Sealed) then
  begin
    Password := '';
    Exit(csForeign);
  end;
  Result := csOk;
end;

var
  Checks, Failed: Integer;
  CheckLock: TRTLCriticalSection;

procedure Check(OK: Boolean; const What: string);
begin
  EnterCriticalSection(CheckLock);
  Inc(Checks);
  if not OK then
  begin
    Inc(Failed);
    WriteLn(StdErr, 'FAILED: ', What);
  end;
  LeaveCriticalSection(CheckLock);
end;

{ Fn must fail and leave its out buffer, 'x' throughout, as it was. Input nil
  goes as NULL. }
procedure ExpectFailure(Fn: TVudovCall; Input: PAnsiChar; Size: Integer; const What: string);
var
  Buf, Before: array[0..OpenedBufferSize - 1] of AnsiChar;
begin
  FillChar(Buf, SizeOf(Buf), 'x');
  Before := Buf;
  Check(not Fn(Input, @Buf[0], Size) and (CompareByte(Buf, Before, SizeOf(Buf)) = 0), What);
end;

function FromHex(const Hex: RawByteString): RawByteString;
begin
  SetLength(Result, Length(Hex) div 2);
  SetLength(Result, HexToBin(PAnsiChar(Hex), PAnsiChar(Result), Length(Result)));
end;

function ToHex(const Bytes: RawByteString): RawByteString;
var
  I: Integer;
begin
  Result := '';
  for I := 1 to Length(Bytes) do
    Result := Result + LowerCase(IntToHex(Ord(Bytes[I]), 2));
end;

const
  { UnicodeStrings: UTF8Encode gives the bytes the library takes, whatever
    the locale says ({$codepage utf8} reads this file as UTF-8). }
  Passwords: array[0..4] of UnicodeString = ('hunter22', 'p@ss w0rd!', 'Tr0ub4dor&3 horse!', 'pässwörd', '密码密码');

var
  KnownHex, KnownSealed: TStringList;

function SealedOf(const Password: UnicodeString): RawByteString;
var
  At: Integer;
begin
  At := KnownHex.IndexOf(ToHex(UTF8Encode(Password)));
  if At < 0 then Exit('');
  Result := KnownSealed[At];
end;

type
  TCaller = class(TThread)
    Wrong: Integer;
    procedure Execute; override;
  end;

procedure TCaller.Execute;
var
  Round, I: Integer;
  Got, Text: RawByteString;
begin
  for Round := 1 to 50 do
    for I := Low(Passwords) to High(Passwords) do
      if not Seal(UTF8Encode(Passwords[I]), Got) or (Got <> SealedOf(Passwords[I]))
         or (OpenChecked(SealedOf(Passwords[I]), Text) <> csOk) or (UTF8Decode(Text) <> Passwords[I]) then
        Inc(Wrong);
end;

var
  Table: TextFile;
  Line, Word, Rest, Got, Hunter22, WrongTag, TooLong: RawByteString;
  Refused: TStringList;
  Buf: array[0..8] of AnsiChar;
  Callers: array[0..7] of TCaller;
  Space, I, Wrong: Integer;
  Status: TCheckedStatus;
  OK: Boolean;
begin
  InitCriticalSection(CheckLock);
  if (ParamCount <> 1) or not LoadRAZoDaRuvi then
  begin
    WriteLn(StdErr, 'usage: host KNOWN_FILE, with libRAZoDaRuvi.so.1 on the library path');
    Halt(2);
  end;
  KnownHex := TStringList.Create;
  KnownSealed := TStringList.Create;
  Refused := TStringList.Create;
  AssignFile(Table, ParamStr(1));
  Reset(Table);
  while not Eof(Table) do
  begin
    ReadLn(Table, Line);
    Space := Pos(' ', Line);
    if (Space = 0) or (Line[1] = '#') then
      Continue;
    Word := Copy(Line, 1, Space - 1);
    Rest := Copy(Line, Space + 1, MaxInt);
    if (Word = 'malformed') or (Word = 'foreign') then
      Refused.Add(Word + ' ' + Rest)
    else
    begin
      KnownHex.Add(Word);
      KnownSealed.Add(Rest);
    end;
  end;
  CloseFile(Table);

  for I := 0 to KnownHex.Count - 1 do
  begin
    OK := Seal(FromHex(KnownHex[I]), Got) and (Got = KnownSealed[I]); { before Got is read below }
    Check(OK, 'seal ' + KnownHex[I] + ': got ' + Got);
    Check(Open(KnownSealed[I], Got) and (Got = FromHex(KnownHex[I])), 'open ' + KnownSealed[I]);
    Check((OpenChecked(KnownSealed[I], Got) = csOk) and (Got = FromHex(KnownHex[I])), 'OpenChecked ' + KnownSealed[I]);
  end;
  for I := Low(Passwords) to High(Passwords) do
  begin
    OK := (SealedOf(Passwords[I]) <> '') and Seal(UTF8Encode(Passwords[I]), Got) and (Got = SealedOf(Passwords[I]));
    Check(OK, 'seal ' + UTF8Encode(Passwords[I]) + ': got ' + Got);
    Check((OpenChecked(SealedOf(Passwords[I]), Got) = csOk) and (UTF8Decode(Got) = Passwords[I]),
      'OpenChecked ' + SealedOf(Passwords[I]));
  end;
  Hunter22 := SealedOf('hunter22');
  Check(OpenChecked(Hunter22 + #10, Got) = csMalformed, 'OpenChecked with a line ending');
  for I := 0 to Refused.Count - 1 do
  begin
    Space := Pos(' ', Refused[I]);
    Status := OpenChecked(Copy(Refused[I], Space + 1, MaxInt), Got);
    if Copy(Refused[I], 1, Space - 1) = 'malformed' then
      Check(Status = csMalformed, 'OpenChecked ' + Refused[I])
    else
      Check(Status = csForeign, 'OpenChecked ' + Refused[I]);
  end;
  Check(Refused.Count >= 7, ParamStr(1) + ' holds too few texts to refuse');

  WrongTag := '!@#$%&' + Copy(Hunter22, 7, MaxInt);
  TooLong := '!@#$%^' + StringOfChar('A', 200);
  ExpectFailure(VUDOV_Encrypt, nil, SealedBufferSize, 'seal NULL');
  ExpectFailure(VUDOV_Encrypt, 'hunter22', 0, 'seal into 0 bytes');
  ExpectFailure(VUDOV_Encrypt, 'hunter22', -1, 'seal into -1 bytes');
  ExpectFailure(VUDOV_Encrypt, '', SealedBufferSize, 'seal an empty password');
  ExpectFailure(VUDOV_Encrypt, '0123456789abcdefghi', SealedBufferSize, 'seal 19 bytes');
  ExpectFailure(VUDOV_Encrypt, 'hunter22', 30, 'seal 8 bytes into 30 (needs 31)');
  ExpectFailure(VUDOV_Decrypt, nil, OpenedBufferSize, 'open NULL');
  ExpectFailure(VUDOV_Decrypt, PAnsiChar(Hunter22), 0, 'open into 0 bytes');
  ExpectFailure(VUDOV_Decrypt, PAnsiChar(Hunter22), -1, 'open into -1 bytes');
  ExpectFailure(VUDOV_Decrypt, PAnsiChar(WrongTag), OpenedBufferSize, 'open a wrong tag');
  ExpectFailure(VUDOV_Decrypt, '!@#$', OpenedBufferSize, 'open a text shorter than the tag');
  ExpectFailure(VUDOV_Decrypt, PAnsiChar(TooLong), OpenedBufferSize, 'open a body too long');
  ExpectFailure(VUDOV_Decrypt, PAnsiChar(Hunter22), 8, 'open hunter22 into 8 (needs 9)');
  Check(not VUDOV_Encrypt('hunter22', nil, SealedBufferSize), 'seal into NULL');
  Check(not VUDOV_Decrypt(PAnsiChar(Hunter22), nil, OpenedBufferSize), 'open into NULL');
  FillChar(Buf, SizeOf(Buf), 'x');
  Check(Call(VUDOV_Decrypt, Hunter22, Buf, SizeOf(Buf)) and (CompareByte(Buf, PAnsiChar('hunter22'#0)^, 9) = 0),
    'open hunter22 into 9');

  { Threads, each sealing and opening every password again and again. }
  for I := Low(Callers) to High(Callers) do
    Callers[I] := TCaller.Create(False);
  Wrong := 0;
  for I := Low(Callers) to High(Callers) do
  begin
    Callers[I].WaitFor;
    Inc(Wrong, Callers[I].Wrong);
    Callers[I].Free;
  end;
  Check(Wrong = 0, 'calls from threads: ' + IntToStr(Wrong) + ' wrong');

  if Failed > 0 then
  begin
    WriteLn(StdErr, 'pascal host: ', Failed, ' of ', Checks, ' checks failed');
    Halt(1);
  end;
  WriteLn('pascal host: ', Checks, ' checks passed');
end.
