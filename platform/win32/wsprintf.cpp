// wsprintfA: user32's small formatter. It knows integers, characters and strings only, and never
// writes more than 1024 characters, the terminator included; the result is cut there.
#include <string.h>

#include "win32/win32.h"

namespace {

// One per wvsprintfA call. The length counts characters stored, not characters asked for, so it
// stops growing at the limit and serves as the return value.
struct Output {
  LPSTR out;
  int length;   // characters written, without the terminator
};

void Put(Output *o, char c) {
  // Holds one place back for the terminator; characters past it are dropped silently while the
  // format is still read to its end.
  if (o->length < WSPRINTF_LIMIT - 1)
    o->out[o->length++] = c;
}

void Pad(Output *o, char c, int count) {
  for (int i = 0; i < count; i++)
    Put(o, c);
}

// The field's text placed in its width: left-aligned with '-', else padded in front.
void Field(Output *o, const char *text, int length, int width, bool left) {
  // A width only ever adds spaces: "12345" in a width of 3 goes out whole.
  int pad = width > length ? width - length : 0;
  if (!left)
    Pad(o, ' ', pad);
  for (int i = 0; i < length; i++)
    Put(o, text[i]);
  if (left)
    Pad(o, ' ', pad);
}

}  // namespace

// Copies plain characters and expands each field through Field, taking arguments in format order.
// No buffer size is passed, so the caller must provide WSPRINTF_LIMIT characters. A null buffer or
// format returns 0 and writes nothing.
int WINAPI wvsprintfA(LPSTR out, LPCSTR format, va_list arguments) {
  Output o = {out, 0};
  if (!out || !format)
    return 0;
  for (const char *p = format; *p; p++) {
    if (*p != '%') {
      Put(&o, *p);
      continue;
    }
    p++;
    bool left = false, zero = false, prefix = false;
    // Flags may come in any order. A leading 0 is taken here, so "%08x" sets zero and leaves 8 as
    // the width.
    for (;; p++) {
      if (*p == '-')
        left = true;
      else if (*p == '0')
        zero = true;
      else if (*p == '#')
        prefix = true;
      else
        break;
    }
    // A precision of -1 means none was given, which differs from 0, the result of a '.' without
    // digits.
    int width = 0, precision = -1;
    while (*p >= '0' && *p <= '9')
      width = width * 10 + (*p++ - '0');
    if (*p == '.') {
      precision = 0;
      for (p++; *p >= '0' && *p <= '9'; p++)
        precision = precision * 10 + (*p - '0');
    }
    width = width > WSPRINTF_LIMIT ? WSPRINTF_LIMIT : width;
    precision = precision > WSPRINTF_LIMIT ? WSPRINTF_LIMIT : precision;
    bool wide = false;   // %S, %ls, %lc: WCHAR text; %hs, %hc: ANSI whatever the letter's case
    char size = 0;
    if (*p == 'l' || *p == 'h')
      size = *p++;
    char kind = *p;
    // The format ended inside a field, so the unfinished field prints nothing.
    if (!kind)
      break;
    // Precision can fill WSPRINTF_LIMIT places with zeros and digits; the extra 16 leave room for
    // a sign or 0x prefix.
    char text[WSPRINTF_LIMIT + 16];
    switch (kind) {
      case 'c':
      case 'C': {
        wide = size == 'l' || (kind == 'C' && size != 'h');
        int value = va_arg(arguments, int);
        char c = wide ? (char)(WCHAR)value : (char)value;   // WCHARs beyond ANSI come out cut
        Field(&o, &c, 1, width, left);
        break;
      }
      case 's':
      case 'S': {
        wide = size == 'l' || (kind == 'S' && size != 'h');
        const void *s = va_arg(arguments, const void *);
        int length = 0;
        if (!s) {
          s = "(null)";
          // The substitute is narrow text, so %S must not read it as WCHARs. Precision still
          // applies: "%.3s" gives "(nu".
          wide = false;
        }
        if (wide) {
          for (const WCHAR *w = (const WCHAR *)s; w[length] && length < WSPRINTF_LIMIT && (precision < 0 || length < precision); length++)
            text[length] = (char)w[length];
        } else {
          for (const char *a = (const char *)s; a[length] && length < WSPRINTF_LIMIT && (precision < 0 || length < precision); length++)
            text[length] = a[length];
        }
        Field(&o, text, length, width, left);
        break;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X': {
        // Arguments are 32 bits whatever the prefix; %hd and %hu take the low 16.
        DWORD raw = (DWORD)va_arg(arguments, int);
        bool hex = kind == 'x' || kind == 'X';
        bool negative = false;
        // For example, 0xFFFF prints as -1 with %hd and as 65535 with %hu.
        if (size == 'h')
          raw = (kind == 'd' || kind == 'i') ? (DWORD)(LONG)(SHORT)raw : (raw & 0xFFFF);
        if ((kind == 'd' || kind == 'i') && (LONG)raw < 0) {
          negative = true;
          // Negating as unsigned keeps the lowest LONG correct: 0x80000000 stays 2147483648, where
          // signed negation would overflow.
          raw = 0u - raw;
        }
        char digits[16];
        int count = 0;
        const char *set = kind == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        // Digits come out lowest first and are reversed below; the loop runs at least once so that
        // 0 yields a digit.
        do {
          digits[count++] = set[raw % (hex ? 16 : 10)];
          raw /= hex ? 16 : 10;
        } while (raw);
        // An explicit precision of 0 prints no digits for the value 0.
        if (precision == 0 && count == 1 && digits[0] == '0')
          count = 0;
        int length = 0;
        if (negative)
          text[length++] = '-';
        if (prefix && hex) {
          text[length++] = '0';
          text[length++] = kind;
        }
        int zeros = precision > count ? precision - count : 0;
        // Zeros go after the sign or prefix: "%06d" of -42 has length 1 and count 2, so 3 zeros
        // give "-00042". A '-' flag or a precision turns this filling off.
        if (zero && !left && precision < 0 && width > length + count)
          zeros = width - length - count;
        for (int i = 0; i < zeros; i++)
          text[length++] = '0';
        while (count)
          text[length++] = digits[--count];
        Field(&o, text, length, width, left);
        break;
      }
      default:
        // %% and unknown letters print the letter itself.
        Put(&o, kind);
        break;
    }
  }
  out[o.length] = 0;
  return o.length;
}

// A variadic function must be cdecl, since only the caller knows how many arguments it has to pop.
int CDECL wsprintfA(LPSTR out, LPCSTR format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int length = wvsprintfA(out, format, arguments);
  va_end(arguments);
  return length;
}
