const Lines = 'Invoice No.: RE-2024/00417'#13#10'Date: 14.03.2024'#13#10'Total: 1.234,50 EUR';
var l: TStringList; i, p: Integer; d: TDateTime; amount: Double; s: string;
begin
  l := TStringList.Create;
  try
    l.Text := Lines;
    for i := 0 to l.Count - 1 do
    begin
      p := Pos(':', l[i]);
      s := Trim(Copy(l[i], p + 1, MaxInt));
      if Pos('Date', l[i]) = 1 then d := StrToDate(s)
      else if Pos('Total', l[i]) = 1 then
        amount := StrToFloatDef(StringReplace(StringReplace(Copy(s, 1, Length(s) - 4), '.', '', [rfReplaceAll]), ',', '.', []), 0);
    end;
    Emit(FormatDateTime('yyyy-mm-dd', IncMonth(d, 1)) + Format(' %.2f', [amount * 1.19]));
  finally
    l.Free;
  end;
end.
