type TKind = (kA, kB); TRec = record N: Integer; S: string; end;
var r: TRec; a: array of TRec; s: set of TKind; l: TStringList;
function F(n: Integer; var t: string): Integer;
  procedure Inner; begin t := t + IntToStr(n); end;
begin Inner; if n > 0 then Result := F(n - 1, t) + 1 else Result := 0; end;
begin
  SetLength(a, 2); a[1].S := 'x'; s := [kB];
  with r do begin N := F(3, S); end;
  case r.N of 0..2: Emit('low'); else Emit(Format('%d %s', [r.N, r.S])); end;
  l := TStringList.Create;
  try l.CommaText := 'b,a'; l.Sort; for x in l do Emit(x); finally l.Free; end;
  try raise EConvertError.Create('e'); except on E: Exception do Emit(E.Message); end;
  v := '1' + 2; repeat Dec(v) until v < 0;
end.
