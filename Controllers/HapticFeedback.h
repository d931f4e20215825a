#pragma once
// Rumble feedback from player health. Placeholder until the rumble feedback lands.
namespace Korvalin::Controllers {

class HapticFeedback {
 public:
  static void Start();  // started when the input mapper is first used
  static void Stop();   // with InputMapper::Stop
};

}  // namespace Korvalin::Controllers
