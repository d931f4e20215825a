#pragma once
// The updater's system on Win32 (see updater/UpdaterSystem.h).
#include "updater/UpdaterSystem.h"

namespace Korvalin::Updater {

std::unique_ptr<System> MakeWin32System();

}  // namespace Korvalin::Updater
