program CheckDigits;
{ Validates recognised identifiers: IBAN (mod 97), card numbers (Luhn), EAN-13, ISBN-10 and a weighted
  customer number, and repairs single OCR confusions (O/0, I/1, S/5). }
uses SysUtils, StrUtils, DateUtils, Math, Classes, ScriptOracle;

type
  TCheck = (ckIban, ckLuhn, ckEan, ckIsbn);
  TChecks = set of TCheck;

const
  Weights: array[0..5] of Integer = (7, 3, 1, 7, 3, 1);
  CheckNames: array[TCheck] of string = ('IBAN', 'Luhn', 'EAN-13', 'ISBN-10');

var
  Passed: TChecks;
  C: TCheck;
  Count: Integer;

function Digits(const S: string): string;
var
  I: Integer;
begin
  Result := '';
  for I := 1 to Length(S) do
    if S[I] in ['0'..'9'] then
      Result := Result + S[I];
end;

function RepairOcr(const S: string): string;
var
  I: Integer;
begin
  Result := UpperCase(S);
  for I := 1 to Length(Result) do
    case Result[I] of
      'O': Result[I] := '0';
      'I', 'L': Result[I] := '1';
      'S': Result[I] := '5';
      'B': Result[I] := '8';
    end;
end;

{ Mod 97 of a long digit string, taken piece by piece so no number overflows. }
function Mod97(const Number: string): Integer;
var
  I: Integer;
begin
  Result := 0;
  for I := 1 to Length(Number) do
    Result := (Result * 10 + Ord(Number[I]) - Ord('0')) mod 97;
end;

function IbanValid(Iban: string): Boolean;
var
  Moved, Numeric: string;
  I: Integer;
  Ch: Char;
begin
  Iban := StringReplace(UpperCase(Iban), ' ', '', [rfReplaceAll]);
  Moved := Copy(Iban, 5, Length(Iban)) + Copy(Iban, 1, 4);
  Numeric := '';
  for I := 1 to Length(Moved) do
  begin
    Ch := Moved[I];
    if Ch in ['A'..'Z'] then
      Numeric := Numeric + IntToStr(Ord(Ch) - Ord('A') + 10)
    else
      Numeric := Numeric + Ch;
  end;
  Result := Mod97(Numeric) = 1;
end;

function LuhnValid(const Number: string): Boolean;
var
  S: string;
  I, D, Sum: Integer;
  Double: Boolean;
begin
  S := Digits(Number);
  Sum := 0;
  Double := False;
  for I := Length(S) downto 1 do
  begin
    D := Ord(S[I]) - 48;
    if Double then
    begin
      D := D * 2;
      if D > 9 then Dec(D, 9);
    end;
    Inc(Sum, D);
    Double := not Double;
  end;
  Result := (Sum mod 10 = 0) and (Length(S) > 1);
end;

function EanCheckDigit(const First12: string): Integer;
var
  I, Sum: Integer;
begin
  Sum := 0;
  for I := 1 to 12 do
    if Odd(I) then Sum := Sum + StrToInt(First12[I]) else Sum := Sum + 3 * StrToInt(First12[I]);
  Result := (10 - Sum mod 10) mod 10;
end;

function IsbnValid(const Isbn: string): Boolean;
var
  I, Sum, V: Integer;
  S: string;
begin
  S := StringReplace(Isbn, '-', '', [rfReplaceAll]);
  Result := False;
  if Length(S) <> 10 then Exit;
  Sum := 0;
  for I := 1 to 10 do
  begin
    if (I = 10) and (UpCase(S[I]) = 'X') then V := 10
    else if S[I] in ['0'..'9'] then V := Ord(S[I]) - Ord('0')
    else Exit;
    Sum := Sum + V * (11 - I);
  end;
  Result := Sum mod 11 = 0;
end;

function WeightedCheck(const Number: string): Char;
var
  I, Sum: Integer;
begin
  Sum := 0;
  for I := 0 to High(Weights) do
    Sum := Sum + Weights[I] * (Ord(Number[I + 1]) - Ord('0'));
  Result := Chr(Ord('0') + Sum mod 10);
end;

procedure Report(Check: TCheck; const Value: string; Ok: Boolean);
begin
  Emit(Format('%-8s %-30s %s', [CheckNames[Check], Value, BoolToStr(Ok, True)]));
  if Ok then Include(Passed, Check);
  Inc(Count);
end;

begin
  Passed := [];
  Count := 0;
  Report(ckIban, 'DE89 3704 0044 0532 0130 00', IbanValid('DE89 3704 0044 0532 0130 00'));
  Report(ckIban, 'DE89 3704 0044 0532 0130 01', IbanValid('DE89 3704 0044 0532 0130 01'));
  Report(ckIban, 'GB82 WEST 1234 5698 7654 32', IbanValid('gb82 west 1234 5698 7654 32'));
  Report(ckLuhn, '4539 1488 0343 6467', LuhnValid('4539 1488 0343 6467'));
  Report(ckLuhn, RepairOcr('4S39 l488 O343 6467'), LuhnValid(RepairOcr('4S39 l488 O343 6467')));
  Report(ckEan, '400638133393' + IntToStr(EanCheckDigit('400638133393')), EanCheckDigit('400638133393') = 1);
  Report(ckIsbn, '3-16-148410-X', IsbnValid('3-16-148410-X'));
  Report(ckIsbn, '0-306-40615-2', IsbnValid('0-306-40615-2'));
  Emit('weighted 123456 -> ' + WeightedCheck('123456') + ', 908172 -> ' + WeightedCheck('908172'));
  Emit('mod97 of 40 digits: ' + IntToStr(Mod97(DupeString('1234567890', 4))));
  for C := Low(TCheck) to High(TCheck) do
    if not (C in Passed) then Emit('never passed: ' + CheckNames[C]);
  Emit(IntToStr(Count) + ' checks, ' + IntToStr(Ord(High(TCheck)) + 1) + ' kinds');
end.
