// Fuzzes the release feed reader and the release-notes scanner with arbitrary text: no input
// may crash or hang, a reading that failed never carries a release, and the notes always come
// back as whole lines ending in CR LF.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/update/UpdateCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace Korvalin::Update;

  const FeedReading reading = ReadFeed(text, Version{{1, 1, 0, -1}});
  if (reading.outcome == CheckOutcome::Failed && (reading.release || reading.error.empty())) __builtin_trap();
  if (reading.release && reading.release->fileName != kBuildAssetName) __builtin_trap();
  if (reading.release && reading.release->body) ParseBody(*reading.release->body);

  const std::string notes = ParseBody(text);
  if (!notes.empty() && (notes.size() < 2 || notes.compare(notes.size() - 2, 2, "\r\n") != 0)) __builtin_trap();
  return 0;
}
