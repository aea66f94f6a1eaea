#include "font_rules.h"

namespace fonttool {

std::string RewriteFontDeclarations(std::string_view body, const FontChoice&) {
  return std::string(body);
}

}  // namespace fonttool
