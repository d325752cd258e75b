/*
 * Walks path and name texts byte by byte, tracking double-byte characters only when the rule asks
 * for Shift-JIS.
 */
#include "platform/text_rules.h"

namespace smx {

bool isShiftJisLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool endsWithSeparator(const std::string& text, TextRule rule) {
  if (text.empty()) return false;
  if (!rule.shiftJis) return text.back() == rule.separator;
  // This walk must start at the front: in the pair 0x83 0x5C the final byte equals '\', and only
  // the lead byte before it shows that it is no separator.
  bool last = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (isShiftJisLeadByte(c)) {
      ++i;  // the next byte is the character's second byte
      last = false;
    } else {
      last = (c == static_cast<unsigned char>(rule.separator));
    }
  }
  return last;
}

int compareFolded(const char* a, const char* b, TextRule rule) {
  bool second = false;
  for (std::size_t i = 0;; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    // Testing x alone for a lead byte is enough, because differing leads return before their
    // second bytes are reached.
    if (second) {
      second = false;
    } else if (rule.shiftJis && isShiftJisLeadByte(x)) {
      second = true;
    } else {
      x = asciiUpper(x);
      y = asciiUpper(y);
    }
    if (x != y) return static_cast<int>(x) - static_cast<int>(y);
    if (x == 0) return 0;
  }
}

}  // namespace smx
