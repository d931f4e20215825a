#pragma once
// How a run of the updater ends: each outcome with its exit code and its last log line, as
// one table, so that the program's exit codes are written down in one place.
#include <optional>
#include <string>
#include <string_view>

namespace Korvalin::Updater {

enum class Outcome {
  NoArgument,        // started without an archive path
  ArchiveMissing,    // the archive named does not exist (nothing is logged)
  Done,              // every file replaced, the program started
  ExtractionFailed,  // an entry could not be put in place; the installation is as it was
  OtherError,        // the archive cannot be read, cannot be deleted, or the program cannot start
};

struct OutcomeRow {
  Outcome outcome;
  int exitCode;
  std::string_view line;  // the fixed text of the last log line
  bool appendsMessage;    // the failure's message follows the fixed text
  bool logs;              // false: the run ends without a last line
};

const OutcomeRow& RowOf(Outcome outcome);

// The last log line of a run that ends with `outcome` (none for ArchiveMissing).
std::optional<std::string> LastLine(Outcome outcome, std::string_view message);

}  // namespace Korvalin::Updater
