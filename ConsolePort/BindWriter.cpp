#include "ConsolePort/BindWriter.h"

namespace Korvalin::ConsolePort {

void BindWriter::WriteBinds() {}

}  // namespace Korvalin::ConsolePort
