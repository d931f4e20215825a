/*
 * Looks up an outcome's row in a fixed table and builds the closing log line from it, so wording
 * and flags change in one place.
 */
#include "updater/Outcome.h"

#include <array>

namespace Korvalin::Updater {

namespace {

constexpr std::array<OutcomeRow, 5> kOutcomes{{
    {Outcome::NoArgument, 0, "Updater started without a specified update file, exiting...", false, true},
    {Outcome::ArchiveMissing, 0, "", false, false},
    {Outcome::Done, 0, "Update done, starting Korvalin.exe...", false, true},
    {Outcome::ExtractionFailed, 0, "An error occurred during extraction. You may need to update manually.\n\n", true, true},
    {Outcome::OtherError, 1, "", true, true},
}};

}  // namespace

const OutcomeRow& RowOf(Outcome outcome) {
  for (const auto& row : kOutcomes)
    if (row.outcome == outcome) return row;
  return kOutcomes.back();  // every enumerator has its row; see the table test
}

// A row that does not log, such as ArchiveMissing, gives nullopt. The message is dropped unless
// the row asks for it.
std::optional<std::string> LastLine(Outcome outcome, std::string_view message) {
  const OutcomeRow& row = RowOf(outcome);
  if (!row.logs) return std::nullopt;
  std::string line(row.line);
  if (row.appendsMessage) line += message;
  return line;
}

}  // namespace Korvalin::Updater
