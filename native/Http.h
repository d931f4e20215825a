#pragma once
// HTTPS family: one GET into memory (the release feed) and one GET streamed to a file (the
// release archive and its signature), for the update check and the update download.
//
// The contract, the same on every platform:
// - Only https:// addresses. A plain http:// address is refused before anything is sent, and
//   a redirect to a plain http:// address ends the request with an error. Certificate and
//   host-name checks stay on; there is no switch to turn them off.
// - Time-outs: 15 s to connect, 30 s for each send and each receive. A server that accepts
//   the connection and then says nothing fails after the receive time-out. On top of these a
//   request may carry an overall deadline (HttpRequest::timeLimit and minimumRate), so that a
//   server that keeps sending a byte now and then cannot hold a request open for ever. Every
//   time-out ends the request with HttpStatus::TimedOut, whatever the system's error says.
// - Every request carries the header "User-Agent: Korvalin" and goes through the system's
//   proxy settings.
// - A status outside 200-299 is an error. When the response gives a Content-Length, the body
//   must have exactly that length; a longer body or a shorter one (a cut connection) is an
//   error, as is any failed read. The body may never exceed the caller's size cap, whether
//   the response announces it or not.
// - GetToFile writes to `<target>.part`, created anew and shared with no one, and renames it
//   over `<target>` only when the whole body arrived; on any failure or cancellation the
//   partial file is removed and `<target>` is left as it was.
// - Both calls block the calling thread (never the UI thread) until the request ends.
//   Progress is reported on that thread. HttpCancel::Cancel may be called from any other
//   thread; the request then ends at once with HttpStatus::Cancelled, even in the middle of
//   a blocking connect or read.
//
// Windows: WinHTTP. Simulated platform: scripted responses (native/sim/SimHttp.h).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace Korvalin::Native {

enum class HttpStatus {
  Ok,
  NotHttps,        // the address (or a redirect) is not https://
  Network,         // no connection, TLS or certificate failure, a read or write failed
  TimedOut,        // connect, send or receive took longer than its time-out
  HttpError,       // a status outside 200-299
  Truncated,       // fewer bytes than the Content-Length said, or more
  TooLarge,        // the body is (or is announced as) larger than the cap
  FileError,       // the partial file could not be created, written or renamed
  Cancelled,
};

struct HttpResult {
  HttpStatus status = HttpStatus::Ok;
  std::string message;  // for the log and the user; empty on success
  int httpStatus = 0;   // the server's status code when one arrived
  bool ok() const { return status == HttpStatus::Ok; }
};

struct HttpBody : HttpResult {
  std::string body;
};

// Called after every chunk written: bytes received so far, and the total from Content-Length
// (0 when the response gives none).
using HttpProgress = std::function<void(uint64_t received, uint64_t total)>;

inline constexpr std::chrono::seconds kHttpConnectTimeout{15};
inline constexpr std::chrono::seconds kHttpSendReceiveTimeout{30};

// Shared between the thread that runs a request and the one that may cancel it. Once
// cancelled it stays cancelled. While a request runs, the platform registers how to cut its
// blocking wait short (SetAbort); Cancel calls that at once, on the cancelling thread.
class HttpCancel {
 public:
  HttpCancel() = default;
  HttpCancel(const HttpCancel&) = delete;
  HttpCancel& operator=(const HttpCancel&) = delete;

  void Cancel() {
    std::lock_guard guard(lock_);
    cancelled_.store(true, std::memory_order_release);
    if (abort_) abort_();
  }
  bool Cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

  // For the platform's request code. The abort must be quick and must not throw. ClearAbort
  // returns after an abort in progress has finished.
  void SetAbort(std::function<void()> abort) {
    std::lock_guard guard(lock_);
    abort_ = std::move(abort);
  }
  void ClearAbort() {
    std::lock_guard guard(lock_);
    abort_ = nullptr;
  }

 private:
  std::mutex lock_;
  std::atomic<bool> cancelled_{false};
  std::function<void()> abort_;
};

struct HttpRequest {
  std::string url;             // UTF-8, https:// only
  uint64_t maxBytes = 0;       // the size cap; required (0 refuses every non-empty body)
  HttpCancel* cancel = nullptr;  // may be null: not cancellable
  HttpProgress progress{};
  // The overall deadline: the request, from its start to the body's last byte, must end
  // within `timeLimit` plus one second for every `minimumRate` bytes of body received (a
  // download slower than that on average falls behind it). Zero `timeLimit`: none.
  std::chrono::milliseconds timeLimit{0};
  uint64_t minimumRate = 0;  // bytes per second; 0: the time limit alone
};

// The words of every time-out, for the log and the user.
inline constexpr char kHttpTimedOutMessage[] = "The server took too long to answer; the connection timed out.";

HttpBody HttpGet(const HttpRequest& request);
HttpResult HttpGetToFile(const HttpRequest& request, const std::filesystem::path& target);

// The partial file HttpGetToFile writes beside `target`.
inline std::filesystem::path PartialFileFor(const std::filesystem::path& target) {
  std::filesystem::path part = target;
  part += ".part";
  return part;
}

// Whether `url` starts with "https://" (letter case ignored, as in URL schemes) and names a
// host. Shared by both platforms so they refuse the same addresses.
inline bool IsHttpsUrl(const std::string& url) {
  static constexpr char kScheme[] = "https://";
  constexpr size_t n = sizeof kScheme - 1;
  if (url.size() <= n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  const char first = url[n];
  return first != '/' && first != '\\' && first != ':' && first != '?' && first != '#' && first != '@';
}

}  // namespace Korvalin::Native
