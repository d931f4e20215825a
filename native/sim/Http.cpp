// The simulated HTTPS family: scripted responses (SimHttp.h) that keep the same contract as
// WinHTTP's implementation, time-outs measured on the timing layer's clock so fake time
// moves them.
#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

#include "native/HttpBody.h"
#include "native/Timer.h"
#include "native/sim/SimHttp.h"

namespace Korvalin::Native {
namespace {

// The body reaches the sink in pieces of at most this many bytes, so a 10000-byte body arrives as
// 8192 and then 1808.
constexpr size_t kChunk = 8192;
constexpr int kMaxRedirects = 10;

// `lock` guards the other fields. `changed` announces only that a hold has begun; the release
// travels back through `heldEvent`. There is one slot, so one request at a time can be held.
struct Shared {
  std::mutex lock;
  std::condition_variable changed;
  std::map<std::string, Sim::HttpScript> scripts;
  std::vector<std::string> requests;
  bool held = false;
  bool release = false;
  WakeEvent* heldEvent = nullptr;
};
Shared& State() {
  static Shared shared;
  return shared;
}

// Registers the wake event as the request's abort while it waits.
class AbortableWait {
 public:
  explicit AbortableWait(HttpCancel* cancel) : cancel_(cancel) {
    if (cancel_) cancel_->SetAbort([this] { event_.Set(); });
  }
  ~AbortableWait() {
    // This runs before `event_` is destroyed, so the registered lambda cannot be left pointing at
    // a dead event.
    if (cancel_) cancel_->ClearAbort();
  }
  WakeEvent& Event() { return event_; }

 private:
  HttpCancel* cancel_;
  WakeEvent event_;
};

bool Cancelled(const HttpRequest& request) { return request.cancel && request.cancel->Cancelled(); }

}  // namespace

HttpResult HttpStream(const HttpRequest& request, const HttpSink& sink) {
  if (HttpResult r = HttpCheckAddress(request); !r.ok()) return r;
  const HttpDeadline deadline(request);
  std::string url = request.url;
  Sim::HttpScript script;
  for (int hop = 0;; ++hop) {
    if (Cancelled(request)) return HttpFail(HttpStatus::Cancelled, "The request was cancelled.");
    {
      std::lock_guard guard(State().lock);
      State().requests.push_back(url);
      auto it = State().scripts.find(url);
      if (it == State().scripts.end()) {
        script = {};
        script.refuseConnection = true;
      } else {
        script = it->second;
      }
    }
    if (script.refuseConnection)
      return HttpFail(HttpStatus::Network, "A connection with the server could not be established");
    if (script.redirectTo.empty()) break;
    if (!IsHttpsUrl(script.redirectTo))
      return HttpFail(HttpStatus::NotHttps,
                      "The server redirected to an address that is not https://: " + script.redirectTo);
    if (hop >= kMaxRedirects) return HttpFail(HttpStatus::Network, "The server redirected too often.");
    url = script.redirectTo;
  }

  if (script.stall) {
    AbortableWait wait(request.cancel);
    if (!Cancelled(request))
      wait.Event().WaitUntil(std::min(DeadlineAfter(kHttpSendReceiveTimeout), deadline.At(0)));
    if (Cancelled(request)) return HttpFail(HttpStatus::Cancelled, "The request was cancelled.");
    return HttpTimedOut();
  }
  if (script.status < 200 || script.status > 299)
    return HttpFail(HttpStatus::HttpError, "The server answered with status " + std::to_string(script.status) + ".",
                script.status);

  HttpBodyRules body(request, deadline, script.status,
                     script.sendContentLength ? std::optional(script.contentLength.value_or(script.body.size()))
                                              : std::nullopt);
  if (HttpResult r = body.Announced(); !r.ok()) return r;

  size_t at = 0;
  const size_t end = script.cutAfter ? std::min(*script.cutAfter, script.body.size()) : script.body.size();
  while (at < end) {
    if (script.holdAfter && at >= *script.holdAfter) {
      AbortableWait wait(request.cancel);
      {
        std::lock_guard guard(State().lock);
        State().held = true;
        State().release = false;
        State().heldEvent = &wait.Event();
      }
      State().changed.notify_all();
      // The test's release or the request's cancel ends the hold.
      for (;;) {
        {
          std::lock_guard guard(State().lock);
          if (State().release) break;
        }
        if (Cancelled(request)) break;
        wait.Event().Wait();
      }
      {
        std::lock_guard guard(State().lock);
        State().held = false;
        State().heldEvent = nullptr;
      }
      script.holdAfter.reset();
    }
    size_t n = std::min(kChunk, end - at);
    if (script.holdAfter && *script.holdAfter > at) n = std::min(n, *script.holdAfter - at);
    if (script.trickleEvery) {
      // The next piece comes after the interval, or the receive time-out or the deadline ends
      // the wait first.
      n = std::min(n, std::max<size_t>(script.trickleBytes, 1));
      const TimePoint next = DeadlineAfter(*script.trickleEvery);
      const TimePoint limit = std::min(DeadlineAfter(kHttpSendReceiveTimeout), deadline.At(body.Received()));
      AbortableWait wait(request.cancel);
      if (!Cancelled(request)) wait.Event().WaitUntil(std::min(next, limit));
      if (Cancelled(request)) return HttpFail(HttpStatus::Cancelled, "The request was cancelled.", script.status);
      if (limit <= next) return HttpTimedOut(script.status);
    }
    if (HttpResult r = body.Chunk(std::string_view(script.body).substr(at, n), sink); !r.ok()) return r;
    at += n;
  }
  if (script.cutAfter && *script.cutAfter < script.body.size())
    return HttpFail(HttpStatus::Network, "The connection with the server was terminated abnormally", script.status);
  return body.End();
}

HttpResult HttpGetToFile(const HttpRequest& request, const std::filesystem::path& target) {
  if (HttpResult r = HttpCheckAddress(request); !r.ok()) return r;
  const auto part = PartialFileFor(target);
  std::error_code ec;
  HttpResult result;
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return HttpFail(HttpStatus::FileError, "The file " + part.filename().string() + " cannot be created.");
    result = HttpStream(request, [&](std::string_view chunk) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      return static_cast<bool>(out);
    });
    // Closing flushes buffered data, so a failed write may show only here. The file must also be
    // closed before the rename below.
    out.close();
    if (result.ok() && !out) result = HttpFail(HttpStatus::FileError, "The downloaded data could not be written.");
  }
  if (result.ok()) {
    std::filesystem::rename(part, target, ec);
    if (ec) result = HttpFail(HttpStatus::FileError, "The download could not be moved into place: " + ec.message());
  }
  // `ec` is reused because the rename's message is already in `result`; a failed removal does not
  // change the outcome.
  if (!result.ok()) std::filesystem::remove(part, ec);
  return result;
}

namespace Sim {
void SetHttpResponse(const std::string& url, HttpScript script) {
  std::lock_guard guard(State().lock);
  State().scripts[url] = std::move(script);
}
void ResetHttp() {
  std::lock_guard guard(State().lock);
  State().scripts.clear();
  State().requests.clear();
  State().held = false;
  State().release = false;
}
std::vector<std::string> HttpRequestsMade() {
  std::lock_guard guard(State().lock);
  return State().requests;
}
bool WaitForHeldHttp(std::chrono::milliseconds timeout) {
  std::unique_lock guard(State().lock);
  return State().changed.wait_for(guard, timeout, [] { return State().held; });
}
void ReleaseHeldHttp() {
  std::lock_guard guard(State().lock);
  State().release = true;
  if (State().heldEvent) State().heldEvent->Set();
}
}  // namespace Sim

}  // namespace Korvalin::Native
