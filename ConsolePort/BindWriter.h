#pragma once
// The ConsolePort bindings writer. Placeholder: writes nothing until the writer lands.
namespace Korvalin::ConsolePort {

class BindWriter {
 public:
  static void WriteBinds();
};

}  // namespace Korvalin::ConsolePort
