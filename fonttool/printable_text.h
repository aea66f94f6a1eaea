// SPDX-License-Identifier: GPL-3.0-or-later
// Text from a document made safe to write to a terminal.
#pragma once

#include <string>
#include <string_view>

namespace fonttool {

// UTF-8 text with its control characters (C0, DEL and C1) written as
// escapes such as \x1b, so that it cannot move the cursor, clear the
// terminal or fake a line of output.  Other bytes are kept as they are.
std::string EscapeControls(std::string_view utf8);

}  // namespace fonttool
