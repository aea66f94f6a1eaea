// The rewriting rules for one document body: fixed replacements, then every
// font-family / font-size declaration pair becomes the chosen proportional or
// monospace font.  Pure text in, text out: no I/O and no runtime objects.
#pragma once

#include <string>
#include <string_view>

namespace fonttool {

// The four font arguments of the command line, as UTF-8 text.
struct FontChoice {
  std::string_view prop_name;
  std::string_view prop_size;
  std::string_view mono_name;
  std::string_view mono_size;
};

// Returns the rewritten body.  `body` is UTF-8 text (the caller checks that
// it is valid); the result is UTF-8 whenever the body and the font names are.
// The result is that of the six fixed replacements, each over the whole
// body, followed by the declaration scan; it is made in one forward pass over
// the body, in time linear in its length, into one string reserved up front
// (it grows only where the replacement texts lengthen the body by more than
// an eighth).
std::string RewriteFontDeclarations(std::string_view body, const FontChoice& fonts);

}  // namespace fonttool
