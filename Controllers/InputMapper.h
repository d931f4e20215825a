#pragma once
// The input mapper loop: sticks to movement keys and cursor, buttons to bound keys. Placeholder.
namespace Korvalin::Controllers {

class InputMapper {
 public:
  static void Start();
  static void Stop();
};

}  // namespace Korvalin::Controllers
