#pragma once
// The bindings in force and their file "keybinds.json".
//
// With CustomBindings off every lookup uses the defaults of the modifier style in force;
// with it on, the user's list CurrentBindings. One lock guards that list for every lookup,
// edit, reset and load; it is never held while events are raised, settings assigned or files
// written.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Event.h"
#include "bindings/Keybind.h"

namespace Korvalin::Keybindings {

class BindManager {
 public:
  // Reads the bindings at start-up, before the controller manager and the mapper start.
  // Never fails towards its caller.
  static void LoadBindings();
  // The key a button sends; None when it has no binding. Never fails.
  static Input::Key GetKey(Controllers::GamepadButton button);
  // Changes the first binding of `button` in CurrentBindings, then saves, raises
  // BindingsChanged, stamps BindingsModified and raises BindingsStamped. Throws
  // std::invalid_argument, changing nothing, when the list holds no binding of the button.
  static void SetKey(Controllers::GamepadButton button, Input::Key key);
  // CurrentBindings becomes the defaults of `style`, which becomes the modifier style in
  // force; then saves and raises BindingsChanged.
  static void ResetDefaults(int style);
  // Writes CurrentBindings to the bindings file. Never fails towards its caller.
  static void SaveBindings();
  // The text of the bindings file, or none when neither location holds a readable file.
  // Throws std::runtime_error for other failures (a sharing violation, an I/O error).
  static std::optional<std::string> ReadKeybindsFile();
  // Back to the state of a fresh process: no bindings, the file's place the working directory
  // again, saves not held. Only LoadBindings resets the place and the hold otherwise, so tests
  // that share one process call this before each test.
  static void ResetForTesting();

  // A copy of the user's list, taken under the lock.
  static std::vector<Keybind> CurrentBindings();
  // The list lookups use right now: CurrentBindings or the style's defaults.
  static std::vector<Keybind> BindingsInForce();

  // "keybinds.json" in the working directory, and its fallback copy under the roaming
  // application-data folder ("Korvalin\keybinds.json").
  static std::filesystem::path KeybindsFile();
  static std::filesystem::path KeybindsPath();

  // The file format: indented JSON, CR LF line ends, zero members left out.
  static std::string Serialize(const Keybinds& keybinds);
  // Throws std::runtime_error with a message for text that is not a valid bindings record.
  static Keybinds Deserialize(std::string_view text);

  // Raised (sender null) after every change made through SetKey or ResetDefaults, on the
  // thread that made it.
  static inline Event<const void*> BindingsChanged;
  // Raised after SetKey has stamped AppSettings::BindingsModified, on the same thread: the
  // add-on writer writes on it.
  static inline Event<> BindingsStamped;
};

}  // namespace Korvalin::Keybindings
