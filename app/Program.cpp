#include "app/Program.h"

#include "app/Log.h"

namespace Korvalin {

void Program::Main(const std::vector<std::string>& args) {
  (void)args;
  Log::Initialize();
  Log::WriteLine("Korvalin is starting...");
}

}  // namespace Korvalin
