#pragma once
// The bindings store ("keybinds.json"). Placeholder until the bindings store lands.
namespace Korvalin::Keybindings {

class BindManager {
 public:
  static void LoadBindings();
};

}  // namespace Korvalin::Keybindings
