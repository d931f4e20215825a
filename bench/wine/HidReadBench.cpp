// The HID read path under Wine: a message-mode named pipe stands in for a pad's HID handle (a
// feeder thread writes one 64-byte message per report, as a pad's interrupt reports come), and
// the main thread reads them through the HID layer's blocking read, as a pad's input thread
// does. Prints reads per second and the CPU time per read of the reading thread and of the
// whole process (the feeder included). scripts/bench-wine-hid.sh runs it and adds the wine
// server's own CPU time per read.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "native/Hid.h"

namespace {

constexpr wchar_t kPipe[] = L"\\\\.\\pipe\\korvalin-hid-read-bench";
constexpr DWORD kReportLength = 64;

struct Feed {
  HANDLE server = INVALID_HANDLE_VALUE;
  long reports = 0;
};

DWORD WINAPI Feeder(LPVOID param) {
  auto* feed = static_cast<Feed*>(param);
  ConnectNamedPipe(feed->server, nullptr);
  std::vector<uint8_t> report(kReportLength, 0);
  report[0] = 0x01;
  DWORD written = 0;
  for (long i = 0; i < feed->reports; ++i) {
    report[7] = static_cast<uint8_t>(i);
    if (!WriteFile(feed->server, report.data(), kReportLength, &written, nullptr)) return 1;
  }
  FlushFileBuffers(feed->server);
  return 0;
}

double Seconds(const FILETIME& t) {
  return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
}

double ThreadCpu(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(thread, &created, &exited, &kernel, &user);
  return Seconds(kernel) + Seconds(user);
}

double ProcessCpu() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  return Seconds(kernel) + Seconds(user);
}

}  // namespace

int main(int argc, char** argv) {
  const long reports = argc > 1 ? std::atol(argv[1]) : 20000;
  Feed feed;
  feed.reports = reports;
  // A small buffer: the feeder runs at most a few reports ahead of the reader.
  feed.server = CreateNamedPipeW(kPipe, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                 kReportLength * 4, kReportLength * 4, 0, nullptr);
  if (feed.server == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "pipe: error %lu\n", GetLastError());
    return 2;
  }
  HANDLE feeder = CreateThread(nullptr, 0, Feeder, &feed, 0, nullptr);
  char path[64];
  WideCharToMultiByte(CP_UTF8, 0, kPipe, -1, path, sizeof path, nullptr, nullptr);
  auto opened = Korvalin::Native::OpenHidHandle(path, false, false);
  if (!opened.handle) {
    std::fprintf(stderr, "open: error %u\n", opened.error);
    return 2;
  }
  std::vector<uint8_t> buffer(kReportLength, 0);
  HANDLE self = GetCurrentThread();
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  const double threadStart = ThreadCpu(self), processStart = ProcessCpu();
  long read = 0;
  for (; read < reports; ++read) {
    const auto result = opened.handle->Read(buffer);
    if (result.status != Korvalin::Native::HidIoStatus::Ok || result.bytes != kReportLength) {
      std::fprintf(stderr, "read %ld: status %d, error %u\n", read, static_cast<int>(result.status), result.error);
      break;
    }
  }
  QueryPerformanceCounter(&end);
  const double threadCpu = ThreadCpu(self) - threadStart, processCpu = ProcessCpu() - processStart;
  WaitForSingleObject(feeder, 5000);
  const double wall = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  std::printf("reads %ld\nwall_s %.3f\nreads_per_s %.0f\nreader_cpu_us_per_read %.1f\nprocess_cpu_us_per_read %.1f\n", read,
              wall, read / wall, threadCpu * 1e6 / read, processCpu * 1e6 / read);
  opened.handle->Close();
  CloseHandle(feeder);
  CloseHandle(feed.server);
  return read == reports ? 0 : 1;
}
