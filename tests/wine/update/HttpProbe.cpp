// korvalin_http_probe.exe <url> <time limit in ms> <minimum rate in bytes/s>: one GET through
// the program's HTTPS layer (WinHTTP), for the self-update test's checks of redirects,
// certificates and deadlines against its local server. Prints one line,
//   <status> <HTTP status> <body bytes> <message>
// and exits 0 when the request succeeded. A tool of the tests, never shipped.
#include <windows.h>

#include <cstdio>
#include <string>

#include "native/Http.h"
#include "native/win32/Win32Text.h"

namespace {

const char* StatusName(Korvalin::Native::HttpStatus status) {
  using Korvalin::Native::HttpStatus;
  static constexpr struct {
    HttpStatus status;
    const char* name;
  } kNames[] = {{HttpStatus::Ok, "Ok"},           {HttpStatus::NotHttps, "NotHttps"},   {HttpStatus::Network, "Network"},
                {HttpStatus::TimedOut, "TimedOut"}, {HttpStatus::HttpError, "HttpError"}, {HttpStatus::Truncated, "Truncated"},
                {HttpStatus::TooLarge, "TooLarge"}, {HttpStatus::FileError, "FileError"}, {HttpStatus::Cancelled, "Cancelled"}};
  for (const auto& row : kNames)
    if (row.status == status) return row.name;
  return "?";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: korvalin_http_probe.exe <url> <time limit ms> <minimum rate>\n", stderr);
    return 2;
  }
  Korvalin::Native::HttpRequest request;
  request.url = Korvalin::Native::Win32::Narrow(argv[1]);
  request.maxBytes = 64ull * 1024 * 1024;
  request.timeLimit = std::chrono::milliseconds(_wtoi(argv[2]));
  request.minimumRate = static_cast<uint64_t>(_wtoi(argv[3]));
  const auto answer = Korvalin::Native::HttpGet(request);
  std::printf("%s %d %zu %s\n", StatusName(answer.status), answer.httpStatus, answer.body.size(), answer.message.c_str());
  std::fflush(stdout);
  return answer.ok() ? 0 : 1;
}
