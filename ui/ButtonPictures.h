#pragma once
// Button pictures for the pages that show controller buttons. The controller manager names a
// button's picture by its path in the program ("avares://Korvalin/Controllers/Xbox/Buttons/
// CP_R_DOWN.png"); the built-in resources are keyed by the path after that prefix
// ("/Controllers/Xbox/Buttons/CP_R_DOWN.png").
//
// Threads: the UI thread (decoding goes through the window system's platform).
#include <memory>
#include <string_view>

#include "ui/kit/Platform.h"

namespace Korvalin::Ui {

// The resource path of an engine picture path; a path without the prefix is returned as it is.
std::string_view ResourcePathOf(std::string_view enginePath);

// The decoded picture, or null (and a log line) when the path names no built-in picture.
std::shared_ptr<const Bitmap> ButtonPicture(Platform& platform, std::string_view enginePath);

}  // namespace Korvalin::Ui
