#pragma once
// The process entry: opens the log, reads the command line, prints the help, starts the game
// named by "-rg:", and hands over to the console mode or the user interface.
#include <string>
#include <vector>

namespace Korvalin {

class Program {
 public:
  static void Main(const std::vector<std::string>& args);
};

}  // namespace Korvalin
