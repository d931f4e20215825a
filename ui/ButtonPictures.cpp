/*
 * Turns the engine's path of a button picture into a resource key, then looks the bytes up and
 * decodes them.
 */
#include "ui/ButtonPictures.h"

#include <string>

#include "settings/Log.h"
#include "base/Resources.h"

namespace Korvalin::Ui {

namespace {
constexpr std::string_view kProgramPrefix = "avares://Korvalin";
}  // namespace

std::string_view ResourcePathOf(std::string_view enginePath) {
  // The result is a view into the caller's characters and must not outlive them.
  if (enginePath.starts_with(kProgramPrefix)) enginePath.remove_prefix(kProgramPrefix.size());
  return enginePath;
}

std::shared_ptr<const Bitmap> ButtonPicture(Platform& platform, std::string_view enginePath) {
  if (enginePath.empty()) return nullptr;  // a button without a picture of its own
  const auto bytes = Resources::Find(ResourcePathOf(enginePath));
  auto picture = bytes.empty() ? nullptr : platform.DecodePicture(bytes);
  // Missing bytes and a failed decode both end here.
  if (!picture) Log::WriteLine("Button picture not found: {0}", {std::string(enginePath)});
  return picture;
}

}  // namespace Korvalin::Ui
