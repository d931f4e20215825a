#pragma once
// Process family, enumeration: every process running on the computer, as shared process
// objects. An enumerated object opens its own handle on the process lazily, with
// PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE only (enough for the exit test and the
// 32-bit query); the main window and main module are looked up on demand.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "native/Process.h"

namespace Korvalin::Native {

// All running processes, in the order the system lists them. Empty when no snapshot can be
// taken. Process objects whose queries fail throw std::runtime_error with the system's text.
std::vector<std::shared_ptr<Process>> EnumerateProcesses();

// The running processes whose name (the executable's file name without extension), with its
// ASCII letters lower-cased, is one of `lowerNames`, in the order the system lists them. The
// listing is searched where it lies, without a copy or an object per entry: only a match
// becomes a process object. For the game watcher, which looks for one name twice a second
// among a desktop's 200 to 300 processes. Empty when no snapshot can be taken.
std::vector<std::shared_ptr<Process>> FindProcessesNamed(const std::vector<std::string>& lowerNames);

// The process object of one process id, or null when no such process runs.
std::shared_ptr<Process> OpenProcessById(uint32_t id);

// A process object that answers every query about the process: a program started by
// StartProcess knows only its handle and path, so its main window and module are looked up
// through the listing. Gives `process` itself when it already answers them, or when the
// process is no longer listed.
std::shared_ptr<Process> CompleteProcess(std::shared_ptr<Process> process);

// Whether this program runs under the 32-bit emulation layer; none when the system gives no
// answer.
std::optional<bool> CurrentProcessIsWow64();

}  // namespace Korvalin::Native
