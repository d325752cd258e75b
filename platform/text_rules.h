// How path and name texts are walked byte by byte. On a UTF-8 system every
// byte from 0x80 up belongs to a multi-byte character: it is compared as it
// is, is never a separator and never an ASCII letter. Under a Shift-JIS code
// page a lead byte (0x81-0x9F, 0xE0-0xFC) starts a double-byte character whose
// second byte may look like '\' or a letter but is neither.
#pragma once

#include <string>

namespace smx {

struct TextRule {
  bool shiftJis;   // walk double-byte characters of Shift-JIS
  char separator;  // the path separator
};

constexpr TextRule kUtf8Rule{false, '/'};
constexpr TextRule kShiftJisRule{true, '\\'};

// The rule of this platform.
constexpr TextRule platformTextRule() { return kUtf8Rule; }

bool isShiftJisLeadByte(unsigned char c);

// True when the last byte of text is the separator and not the second byte of
// a double-byte character.
bool endsWithSeparator(const std::string& text, TextRule rule = platformTextRule());

// An ASCII letter in upper case; every other byte as it is.
inline unsigned char asciiUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// Compares two texts byte by byte with ASCII letters folded to upper case
// (never inside a double-byte character); negative, zero or positive.
int compareFolded(const char* a, const char* b, TextRule rule = platformTextRule());

}  // namespace smx
