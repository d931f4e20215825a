#pragma once
// The rules of native/Http.h that do not depend on the platform, written once for the
// platforms' request code: how a response body is checked against the size cap and its
// Content-Length, handed on and reported, and the in-memory GET built on that. Each platform
// implements only HttpStream (fetch the body and feed it through HttpBodyRules); HttpGet is
// portable. Everything here runs on the requesting thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "native/Http.h"
#include "native/Timer.h"

namespace Korvalin::Native {

// Takes one chunk of the body; false: it could not be kept (the request ends with FileError).
using HttpSink = std::function<bool(std::string_view chunk)>;

HttpResult HttpFail(HttpStatus status, std::string message, int httpStatus = 0);

// Before anything is sent: an address that is not https:// fails with NotHttps.
HttpResult HttpCheckAddress(const HttpRequest& request);

// The request's overall deadline (HttpRequest::timeLimit, minimumRate), measured on the timing
// layer's clock from the moment it is made.
class HttpDeadline {
 public:
  explicit HttpDeadline(const HttpRequest& request);
  // When the request must have ended, with `received` body bytes in; kNoDeadline: never.
  TimePoint At(uint64_t received) const;
  bool Passed(uint64_t received) const;
  // The time-out for one blocking step (`step` its own, e.g. 30 s for a receive): the time
  // left, when that is shorter. Zero when the deadline has passed.
  std::chrono::milliseconds StepTimeout(std::chrono::milliseconds step, uint64_t received) const;

 private:
  TimePoint start_;
  std::chrono::milliseconds limit_;
  uint64_t rate_;
};

HttpResult HttpTimedOut(int httpStatus = 0);

// Follows one response body from the status line to its end.
class HttpBodyRules {
 public:
  // `contentLength`: the response's Content-Length, when it gives one.
  HttpBodyRules(const HttpRequest& request, const HttpDeadline& deadline, int httpStatus,
                std::optional<uint64_t> contentLength);
  uint64_t Received() const { return received_; }

  // Before the first read: a body announced larger than the cap fails at once.
  HttpResult Announced() const;
  // For each chunk read: cancellation, the cap, a body longer than announced, the sink,
  // progress, then the deadline. A failure ends the request.
  HttpResult Chunk(std::string_view chunk, const HttpSink& sink);
  // When the body ended: it must have the announced length.
  HttpResult End() const;
  // Success with the server's status.
  HttpResult Ok() const;

 private:
  const HttpRequest& request_;
  const HttpDeadline& deadline_;
  int httpStatus_;
  std::optional<uint64_t> announced_;
  uint64_t received_ = 0;
};

// The platform's request: follows the contract of native/Http.h and hands every body chunk to
// `sink` through HttpBodyRules.
HttpResult HttpStream(const HttpRequest& request, const HttpSink& sink);

}  // namespace Korvalin::Native
