/*
 * Finds the main window's elements from the lines the program prints to its standard output, and
 * clicks or types through the Unix tool xdotool, run outside Wine's own API. WaitForLayout polls
 * that output, waits for it to settle and parses it with Layout::Latest; the boxes it returns give
 * a test the positions to click. The click and key functions all go through Xdotool, which starts
 * a Unix shell from Wine and learns the outcome from a file. A failed wait or xdotool run is
 * recorded as a non-fatal gtest failure and also returned, so the test goes on unless the caller
 * checks the result.
 */
#include "RealInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>

#include "native/win32/DllEntries.h"

namespace Korvalin::E2e {

namespace fs = std::filesystem;

namespace {

constexpr Duration kXdotoolTimeout = std::chrono::seconds(10);
constexpr Duration kSettleTime = std::chrono::milliseconds(300);

// Wine's own conversions between its drive letters and Unix paths (kernel32 exports).
KORVALIN_DLL_ENTRY_OF_TYPE(wine_get_unix_file_name, char* (*)(const wchar_t*));
KORVALIN_DLL_ENTRY_OF_TYPE(wine_get_dos_file_name, wchar_t* (*)(const char*));
struct Kernel32File {
  static constexpr const wchar_t* kFile = L"kernel32.dll";
};
using WineKernel32 =
    Native::Win32::EntryTable<Kernel32File, wine_get_unix_file_name_Entry, wine_get_dos_file_name_Entry>;

// Empty when the export is missing or the conversion fails. Wine allocates the result on the
// process heap, so it is copied and then released with HeapFree, not free or delete.
std::string UnixPath(const fs::path& path) {
  const auto convert = WineKernel32::Instance().Get<wine_get_unix_file_name_Entry>();
  if (!convert) return {};
  char* unix = convert(path.c_str());
  if (!unix) return {};
  std::string out(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  return out;
}

std::wstring DosPath(const char* unixPath) {
  const auto convert = WineKernel32::Instance().Get<wine_get_dos_file_name_Entry>();
  if (!convert) return {};
  wchar_t* dos = convert(unixPath);
  if (!dos) return {};
  std::wstring out(dos);
  HeapFree(GetProcessHeap(), 0, dos);
  return out;
}


constexpr std::string_view kMainWindowTitle = "Korvalin";

// Counts lines of every window, whatever their title, so another window's output also restarts the
// settling time in WaitForLayout.
size_t CountElementLines(const std::string& output, size_t from) {
  size_t n = 0;
  for (size_t at = output.find("element ", from); at != std::string::npos; at = output.find("element ", at + 1))
    if (at == 0 || output[at - 1] == '\n') ++n;
  return n;
}

}  // namespace

// Later lines overwrite earlier ones of the same name, and no line removes an element. The clamp
// on `from` keeps substr from throwing when the output is shorter.
Layout Layout::Latest(const std::string& output, size_t from) {
  Layout layout;
  std::istringstream lines(output.substr(std::min(from, output.size())));
  std::string line;
  while (std::getline(lines, line)) {
    // With CRLF output the title would otherwise end in '\r' and never equal the main window's.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string kind, name, title;
    ElementBox box;
    if (!(fields >> kind >> name >> box.X >> box.Y >> box.Width >> box.Height) || kind != "element") continue;
    std::getline(fields >> std::ws, title);
    if (title == kMainWindowTitle) layout.boxes_[name] = box;
  }
  return layout;
}

std::optional<ElementBox> Layout::Find(std::string_view name) const {
  const auto it = boxes_.find(name);
  if (it == boxes_.end()) return std::nullopt;
  return it->second;
}

// The wrapper is 300 units wide at scale 1, so a printed width of 450 gives 1.5. Without a usable
// wrapper the scale is 1.
double Layout::Scale() const {
  const auto root = Find("ContentWrapper");
  return root && root->Width > 0 ? root->Width / 300.0 : 1.0;
}

std::optional<Layout> WaitForLayout(const Program& program, std::string_view what,
                                    const std::function<bool(const Layout&)>& condition, size_t from,
                                    Duration timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  size_t seen = 0;
  auto changedAt = Clock::now();
  for (;;) {
    const std::string output = program.Stdout();
    const size_t count = CountElementLines(output, from);
    const auto now = Clock::now();
    if (count != seen) {
      seen = count;
      changedAt = now;
    }
    // A line arriving 250 ms into the wait puts the first test of the condition off to about 550
    // ms. With no lines at all, the condition is tested on an empty layout.
    if (now - changedAt >= kSettleTime) {
      Layout layout = Layout::Latest(output, from);
      if (condition(layout)) return layout;
    }
    if (now >= deadline) {
      ADD_FAILURE() << "the main window never showed " << what << "; the output ends:\n"
                    << output.substr(output.size() > 3000 ? output.size() - 3000 : 0);
      return std::nullopt;
    }
    Sleep(20);
  }
}

std::optional<ElementBox> WaitForElement(const Program& program, std::string_view name, size_t from,
                                         Duration timeout) {
  auto layout = WaitForLayout(
      program, name, [name](const Layout& l) { return l.Has(name); }, from, timeout);
  return layout ? layout->Find(name) : std::nullopt;
}

bool Xdotool(const std::vector<std::string>& args) {
  static std::atomic<int> counter{0};
  TempFolder folder(L"korvalin-xdotool");
  const fs::path done = folder / L"done";
  const std::string donePath = UnixPath(done);
  std::wstring shell = DosPath("/bin/sh");
  if (donePath.empty() || shell.empty()) {
    ADD_FAILURE() << "no Unix paths from Wine";
    return false;
  }
  // The shell hands the arguments on untouched and writes the exit status once xdotool ended.
  std::wstring commandLine = QuoteArgument(shell) + L" -c " +
                             QuoteArgument(L"xdotool \"$@\"; echo $? > '" + Widen(donePath) + L".tmp'; mv '" +
                                   Widen(donePath) + L".tmp' '" + Widen(donePath) + L"'") +
                             L" xdotool-" + std::to_wstring(counter++);
  for (const auto& arg : args) commandLine += L" " + QuoteArgument(Widen(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(shell.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    ADD_FAILURE() << "cannot start xdotool: error " << GetLastError();
    return false;
  }
  if (info.hThread) CloseHandle(info.hThread);
  if (info.hProcess) CloseHandle(info.hProcess);
  std::string status;
  const bool ended = WaitUntil(
      [&] {
        status = ReadFileText(done);
        return !status.empty();
      },
      kXdotoolTimeout);
  // The file holds the status and a newline: "0\n" passes, while "1\n" or "127\n" fails.
  if (!ended || status.rfind("0", 0) != 0) {
    std::string line;
    for (const auto& arg : args) line += " " + arg;
    ADD_FAILURE() << "xdotool" << line << (ended ? " failed with status " + status : std::string(" did not end"));
    return false;
  }
  return true;
}

bool ClickAt(int x, int y) { return Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}); }

// Both clicks belong to one xdotool run, so process start-up cannot stretch the 100 ms between
// them.
bool DoubleClickAt(int x, int y) {
  return Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "--repeat", "2", "--delay", "100", "1"});
}

bool PressKey(std::string_view keysym) { return Xdotool({"key", std::string(keysym)}); }

}  // namespace Korvalin::E2e
