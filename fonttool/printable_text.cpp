// SPDX-License-Identifier: GPL-3.0-or-later
#include "printable_text.h"

#include <cstdio>

namespace fonttool {

std::string EscapeControls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  auto escape = [&](unsigned code) {
    // An escape takes four characters and the terminating null, as codes here are at most 0x9F.
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", code);
    out += text;
  };
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) {
      escape(c);
    } else if (c == 0xC2 && i + 1 < utf8.size() &&
               static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {  // U+0080 to U+009F
      // For this range the second byte equals the code point, so C2 9B becomes \x9b. The increment
      // consumes that byte, which would otherwise be copied too.
      escape(static_cast<unsigned char>(utf8[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace fonttool
