// Any bytes as a command line (arguments split at NUL bytes, as the entry point hands them
// over in UTF-8): option matching and the "-rg:" split never crash, the pieces keep their
// promises, and the program's path survives the trip to a file-system path and back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Program.h"
#include "base/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Korvalin::Program;
  Program::Args args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      args.emplace_back();
    else
      args.back() += static_cast<char>(data[i]);
  }
  for (const char* option : {"-nogui", "-noconsole", "-term", "-dterm", "-h", "--help"}) Program::HasOption(args, option);

  Korvalin::GameLaunch launch;
  if (!Program::ParseGameLaunch(args, launch)) return 0;
  if (launch.program.find(',') != std::string::npos) std::abort();
  for (const char c : launch.arguments)
    if (c == '(' || c == ')' || c == ';' || c == ',') std::abort();

  const std::string utf8 = Korvalin::Text::SanitizeUtf8(launch.program);
  if (Korvalin::Text::PathToUtf8(Korvalin::Text::PathFromUtf8(utf8)) != utf8) std::abort();
  Korvalin::Text::PathToUtf8(Korvalin::Text::PathFromUtf8(launch.program));  // odd bytes too
  return 0;
}
