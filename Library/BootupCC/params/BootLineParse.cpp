#include "params/BootLine.h"

#include <Library/BaseLib.h>

static BOOLEAN IsBlank(CHAR8 Character) { return Character == ' ' || Character == '\t'; }

static CONST CHAR8 *SkipBlanks(CONST CHAR8 *Text) {
  while (IsBlank(*Text)) Text++;
  return Text;
}

static CHAR8 LowerCase(CHAR8 Character) {
  return (Character >= 'A' && Character <= 'Z') ? (CHAR8)(Character - 'A' + 'a') : Character;
}

// Copies the characters from Begin up to End into Field (FieldSize bytes),
// cut to the field and NUL-terminated.
static VOID CopyField(CHAR8 *Field, UINTN FieldSize, CONST CHAR8 *Begin, CONST CHAR8 *End) {
  UINTN Length = (UINTN)(End - Begin);
  if (Length > FieldSize - 1) Length = FieldSize - 1;
  InternalCopyMem(Field, Begin, Length);
  Field[Length] = '\0';
}

static CONST CHAR8 *WordEnd(CONST CHAR8 *Text) {
  while (*Text != '\0' && !IsBlank(*Text)) Text++;
  return Text;
}

// A decimal number of up to 32 bits (the formatter writes the head's
// numbers unsigned); FALSE when there is no digit or it would overflow.
static BOOLEAN ReadDecimal(CONST CHAR8 **Text, INT32 *Value) {
  CONST CHAR8 *Position = *Text;
  UINT32 Number = 0;
  if (*Position < '0' || *Position > '9') return FALSE;
  while (*Position >= '0' && *Position <= '9') {
    if (Number > (0xFFFFFFFFu - (UINT32)(*Position - '0')) / 10u) return FALSE;
    Number = Number * 10u + (UINT32)(*Position - '0');
    Position++;
  }
  *Value = (INT32)Number;
  *Text = Position;
  return TRUE;
}

static INT32 HexDigit(CHAR8 Character) {
  if (Character >= '0' && Character <= '9') return Character - '0';
  Character = LowerCase(Character);
  if (Character >= 'a' && Character <= 'f') return Character - 'a' + 10;
  return -1;
}

// A whole option value as a number: decimal, or hexadecimal after "0x" or
// "$". The value must end at a blank or the end of the text.
static BOOLEAN ReadOptionNumber(CONST CHAR8 *Value, INT32 *Number) {
  CONST CHAR8 *End = WordEnd(Value);
  BOOLEAN Hex = FALSE;
  if (Value[0] == '$') {
    Hex = TRUE;
    Value++;
  } else if (Value[0] == '0' && LowerCase(Value[1]) == 'x') {
    Hex = TRUE;
    Value += 2;
  }
  if (Value >= End) return FALSE;
  UINT32 Result = 0;
  for (CONST CHAR8 *Position = Value; Position < End; Position++) {
    INT32 Digit = Hex ? HexDigit(*Position) : ((*Position >= '0' && *Position <= '9') ? *Position - '0' : -1);
    if (Digit < 0) return FALSE;
    UINT32 Base = Hex ? 16u : 10u;
    if (Result > (0xFFFFFFFFu - (UINT32)Digit) / Base) return FALSE;
    Result = Result * Base + (UINT32)Digit;
  }
  *Number = (INT32)Result;
  return TRUE;
}

// Matches Key (case-insensitive) at *Text. Its letters are consumed when
// they match, even when no "=" follows; TRUE only with the "=", leaving
// *Text at the value.
static BOOLEAN MatchKey(CONST CHAR8 **Text, CONST CHAR8 *Key) {
  CONST CHAR8 *Position = *Text;
  for (; *Key != '\0'; Key++, Position++) {
    if (LowerCase(*Position) != *Key) return FALSE;
  }
  *Text = Position;
  Position = SkipBlanks(Position);
  if (*Position != '=') return FALSE;
  *Text = SkipBlanks(Position + 1);
  return TRUE;
}

typedef struct {
  CONST CHAR8 *Key;
  UINTN FieldOffset;
  UINTN FieldSize;
} BOOT_LINE_TEXT_KEY;

#define TEXT_KEY(Key, Field) {Key, __builtin_offsetof(BootParams, Field), sizeof(((BootParams *)0)->Field)}

// In the order they are tried: a longer key before its one-letter form.
static CONST BOOT_LINE_TEXT_KEY mBootLineTextKeys[] = {
    TEXT_KEY("ead", ead),     TEXT_KEY("e", ead),      TEXT_KEY("bad", bad),
    TEXT_KEY("b", bad),       TEXT_KEY("had", had),    TEXT_KEY("h", had),
    TEXT_KEY("gad", gad),     TEXT_KEY("g", gad),      TEXT_KEY("usr", usr),
    TEXT_KEY("u", usr),       TEXT_KEY("pw", passwd),  TEXT_KEY("o", other),
    TEXT_KEY("tn", targetName), TEXT_KEY("hn", hostName), TEXT_KEY("fn", bootFile),
    TEXT_KEY("s", startupScript),
};

// One option at *Text; FALSE when no key matched (the parse ends there).
static BOOLEAN ParseOption(CONST CHAR8 **Text, BootParams *Params) {
  for (UINTN Index = 0; Index < ARRAY_SIZE(mBootLineTextKeys); Index++) {
    CONST BOOT_LINE_TEXT_KEY *Key = &mBootLineTextKeys[Index];
    if (!MatchKey(Text, Key->Key)) continue;
    CONST CHAR8 *End = WordEnd(*Text);
    CopyField((CHAR8 *)Params + Key->FieldOffset, Key->FieldSize, *Text, End);
    *Text = End;
    return TRUE;
  }
  static CONST CHAR8 *CONST NumberKeys[] = {"n", "f"};
  INT32 *CONST NumberFields[] = {&Params->procNum, &Params->flags};
  for (UINTN Index = 0; Index < ARRAY_SIZE(NumberKeys); Index++) {
    CONST CHAR8 *Value = *Text;
    if (!MatchKey(&Value, NumberKeys[Index])) {
      *Text = Value;
      continue;
    }
    INT32 Number = 0;
    if (!ReadOptionNumber(Value, &Number)) {
      *Text = Value;
      return FALSE;
    }
    *NumberFields[Index] = Number;
    *Text = WordEnd(Value);
    return TRUE;
  }
  return FALSE;
}

CONST CHAR8 *BootLineParse(CONST CHAR8 *Text, BootParams *Params) {
  InternalSetMem(Params, sizeof(*Params), 0);
  Text = SkipBlanks(Text);
  CONST CHAR8 *Device = Text;
  while (*Text != '\0' && !IsBlank(*Text) && *Text != '(') Text++;
  if (Text == Device) return Text;
  CopyField(Params->bootDev, sizeof(Params->bootDev), Device, Text);

  Text = SkipBlanks(Text);
  if (*Text != '(') return Text;
  Text = SkipBlanks(Text + 1);
  if (!ReadDecimal(&Text, &Params->unitNum)) return Text;
  Text = SkipBlanks(Text);
  if (*Text != ',') return Text;
  Text = SkipBlanks(Text + 1);
  if (!ReadDecimal(&Text, &Params->procNum)) return Text;
  Text = SkipBlanks(Text);
  if (*Text != ')') return Text;
  Text = SkipBlanks(Text + 1);

  // A word with a colon is host:file, unless an "=" comes before the colon:
  // then it is the first option of a line without host:file, whose value
  // holds the colon (as a target address with its mask does).
  CONST CHAR8 *Word = Text;
  CONST CHAR8 *End = WordEnd(Word);
  CONST CHAR8 *Colon = Word;
  while (Colon < End && *Colon != ':' && *Colon != '=') Colon++;
  if (Colon < End && *Colon == ':') {
    CopyField(Params->hostName, sizeof(Params->hostName), Word, Colon);
    CopyField(Params->bootFile, sizeof(Params->bootFile), Colon + 1, End);
    Text = End;
  }

  for (;;) {
    Text = SkipBlanks(Text);
    if (*Text == '\0') return Text;
    if (!ParseOption(&Text, Params)) return Text;
  }
}
