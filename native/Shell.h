#pragma once
// Shell family: hands a web address to the desktop shell, which opens it in the user's
// default browser (ShellExecuteW with the "open" verb on Windows).
//
// Any thread. Returns at once; the browser starts on its own. False when the shell could not
// take the address (no handler for web addresses, the shell refused); the caller logs it.
#include <string_view>

namespace Korvalin::Native {

// `url` is UTF-8.
bool OpenWebPage(std::string_view url);

}  // namespace Korvalin::Native
