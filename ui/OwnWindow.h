#pragma once
// The frame the program's own windows share (the main window, the update window and the
// message box): a fixed-size window without the system's chrome, centred on the screen, whose
// content is a dock panel named "ContentWrapper" with the program's title bar (named
// "TitleBar") docked at its top. The window adds its own content to the panel after the bar.
//
// Threads: the UI thread only.
#include <memory>
#include <string>

#include "ui/TitleBar.h"
#include "ui/kit/Panels.h"
#include "ui/kit/Window.h"

namespace Korvalin::Ui {

struct OwnWindowFrame {
  DockPanel& Wrapper;
  Ui::TitleBar& TitleBar;
};

// Sets `window` up as one of the program's own windows and gives it its frame.
OwnWindowFrame BuildOwnWindowFrame(Window& window, std::string title, float width, float height);

// Decodes the program's icon and shows it as `window`'s icon. The window points at the
// bitmap: the caller keeps the returned one as long as the window lives.
std::shared_ptr<const Bitmap> ShowProgramIcon(Window& window);

}  // namespace Korvalin::Ui
