program Dates;
{ Works out due dates and periods from recognised dates: payment terms in days and months, weekends
  moved to Monday, month ends, leap years and dates the recognition got wrong. }
uses SysUtils, StrUtils, DateUtils, Math, Classes, ScriptOracle;

type
  TTerm = record
    Days: Integer;
    Months: Integer;
  end;

const
  Samples: array[1..6] of string = ('31.01.2024', '29.02.2024', '15.12.2023', '30.02.2024', '1.1.2000', '31.12.1999');

var
  I: Integer;
  D, Due: TDateTime;
  Y, M, Dd, H, N, S, Ms: Word;
  T: TTerm;

function ReadDate(const Text: string; out Value: TDateTime): Boolean;
var
  Day, Month, Year, P1, P2: Integer;
begin
  P1 := Pos('.', Text);
  P2 := PosEx('.', Text, P1 + 1);
  Result := (P1 > 0) and (P2 > 0);
  if not Result then Exit;
  Day := StrToIntDef(Copy(Text, 1, P1 - 1), 0);
  Month := StrToIntDef(Copy(Text, P1 + 1, P2 - P1 - 1), 0);
  Year := StrToIntDef(Copy(Text, P2 + 1, 4), 0);
  Result := TryEncodeDate(Year, Month, Day, Value);
end;

function NextWorkday(Value: TDateTime): TDateTime;
begin
  Result := Value;
  case DayOfWeek(Result) of
    1: Result := IncDay(Result, 1);
    7: Result := IncDay(Result, 2);
  end;
end;

function EndOfMonth(Value: TDateTime): TDateTime;
begin
  Result := EncodeDate(YearOf(Value), MonthOf(Value), DaysInMonth(Value));
end;

function DueDate(Invoice: TDateTime; const Term: TTerm): TDateTime;
begin
  Result := IncMonth(Invoice, Term.Months);
  Result := IncDay(Result, Term.Days);
  Result := NextWorkday(Result);
end;

function Quarter(Value: TDateTime): Integer;
begin
  Result := (MonthOf(Value) - 1) div 3 + 1;
end;

begin
  T.Days := 14;
  T.Months := 1;
  for I := Low(Samples) to High(Samples) do
  begin
    if not ReadDate(Samples[I], D) then
    begin
      Emit(Samples[I] + ': not a date');
      Continue;
    end;
    Due := DueDate(D, T);
    Emit(Format('%s: %s, due %s (%s), quarter %d, month end %s, %d days',
      [Samples[I], FormatDateTime('yyyy-mm-dd ddd', D), DateToStr(Due), FormatDateTime('dddd', Due),
       Quarter(D), FormatDateTime('dd.mm.', EndOfMonth(D)), DaysBetween(D, Due)]));
  end;
  D := EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 250);
  DecodeDate(D, Y, M, Dd);
  DecodeTime(D, H, N, S, Ms);
  Emit(Format('decoded %d-%d-%d %d:%d:%d.%d', [Y, M, Dd, H, N, S, Ms]));
  Emit('plus a year: ' + FormatDateTime('yyyy-mm-dd hh:nn', IncYear(D, 1)) + ', minus 13 months: ' + FormatDateTime('yyyy-mm-dd', IncMonth(D, -13)));
  Emit('day of week: ' + IntToStr(DayOfWeek(D)) + ', leap years: ' + BoolToStr(IsLeapYear(1900), True) + ' ' +
    BoolToStr(IsLeapYear(2000), True) + ' ' + BoolToStr(IsLeapYear(2024), True));
  Emit('days in month: ' + IntToStr(DaysInMonth(EncodeDate(2023, 2, 1))) + ' ' + IntToStr(DaysInAMonth(2024, 2)) + ' ' + IntToStr(DaysInMonth(EncodeDate(2024, 4, 30))));
  Emit('text: ' + DateTimeToStr(D) + ' | ' + FormatDateTime('d/m/yy h:n:s', D) + ' | ' + FormatDateTime('"week day" dddd, mmmm d', D));
  Emit('parsed: ' + FormatDateTime('yyyy-mm-dd', StrToDate('05.11.2023')) + ' ' + FloatToStr(StrToDate('31.12.1899')));
  Emit('serial: ' + FloatToStr(EncodeDate(2000, 1, 1)) + ' ' + FormatFloat('0.000000', EncodeTime(18, 0, 0, 0)));
  Emit('between: ' + IntToStr(DaysBetween(EncodeDate(2024, 1, 1), EncodeDate(2025, 1, 1))) + ' ' + IntToStr(DaysBetween(EncodeDate(2024, 3, 1) + 0.75, EncodeDate(2024, 3, 2) + 0.25)));
  try
    D := EncodeDate(2023, 2, 29);
  except
    on E: EConvertError do Emit('invalid date raises ' + E.ClassName);
  end;
end.
