// Fuzzes the zip reader, the entry-name rules and the updater's install plan with arbitrary
// archives: no input may crash, read out of bounds, or hand out more data than an entry
// declares, and no plan may write outside the installation, over the running updater, more
// than the size cap, or under a short 8.3 name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "updater/Install.h"
#include "updater/zip/EntryPath.h"
#include "updater/zip/ZipReader.h"

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

void CheckPlan(const std::vector<Korvalin::Zip::Entry>& entries) {
  using namespace Korvalin;
  const std::string folder = "C:\\Games\\Korvalin";
  const std::string updater = folder + "\\Korvalin_Updater.exe";
  const auto plan = Updater::PlanInstall(entries, folder, updater, Upper);
  if (!plan.refusal.empty()) {
    if (!plan.files.empty()) __builtin_trap();
    return;
  }
  if (plan.files.empty()) __builtin_trap();  // an archive with nothing to install is refused
  uint64_t total = 0;
  for (const auto& file : plan.files) {
    if (file.entry >= entries.size()) __builtin_trap();
    total += entries[file.entry].size;
    if (!Zip::LiesInside(Upper(folder), Upper(file.target))) __builtin_trap();
    if (Upper(file.target) == Upper(updater) || file.parts.empty() || file.parts.back() == Updater::kUpdaterName)
      __builtin_trap();
    // Each part is a plain name on its own: no short name, device, stream or climb.
    for (const auto& part : file.parts)
      if (Zip::ClassifyEntryName(part).kind != Zip::NameKind::File) __builtin_trap();
  }
  if (total > Updater::kMaxInstallBytes) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto archive = Korvalin::Zip::Archive::Open(bytes, nullptr);
  if (!archive) return 0;
  for (const auto& entry : archive->Entries()) {
    const auto name = Korvalin::Zip::ClassifyEntryName(entry.name);
    for (const auto& part : name.parts)
      if (part.empty() || part == "." || part == ".." || part.find_first_of("/\\:") != std::string::npos) __builtin_trap();
    uint64_t received = 0;
    archive->Extract(entry, [&](std::string_view chunk) {
      received += chunk.size();
      if (received > entry.size) __builtin_trap();
      return true;
    });
  }
  CheckPlan(archive->Entries());
  return 0;
}
