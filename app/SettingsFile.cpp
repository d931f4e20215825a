#include "app/AppSettings.h"

namespace Korvalin {

// Reading and writing "settings.json".
std::unique_ptr<AppSettings> AppSettings::Load() { return std::make_unique<AppSettings>(); }

void AppSettings::Save() {}

}  // namespace Korvalin
