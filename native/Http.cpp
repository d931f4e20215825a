#include "native/HttpBody.h"

#include <algorithm>
#include <utility>

namespace Korvalin::Native {

HttpResult HttpFail(HttpStatus status, std::string message, int httpStatus) {
  HttpResult r;
  r.status = status;
  r.message = std::move(message);
  r.httpStatus = httpStatus;
  return r;
}

HttpResult HttpCheckAddress(const HttpRequest& request) {
  if (!IsHttpsUrl(request.url))
    return HttpFail(HttpStatus::NotHttps, "Only https:// addresses are allowed: " + request.url);
  return {};
}

HttpResult HttpTimedOut(int httpStatus) { return HttpFail(HttpStatus::TimedOut, kHttpTimedOutMessage, httpStatus); }

HttpDeadline::HttpDeadline(const HttpRequest& request)
    : start_(MonotonicClock::now()), limit_(request.timeLimit), rate_(request.minimumRate) {}

TimePoint HttpDeadline::At(uint64_t received) const {
  if (limit_ <= std::chrono::milliseconds::zero()) return kNoDeadline;
  Duration allowed = limit_;
  if (rate_ > 0) {
    // One second per `rate_` bytes, in whole milliseconds; saturates long before overflow.
    const uint64_t ms = received / rate_ * 1000 + received % rate_ * 1000 / rate_;
    allowed += std::chrono::milliseconds(static_cast<int64_t>(std::min<uint64_t>(ms, uint64_t{1} << 40)));
  }
  return start_ + allowed;
}

bool HttpDeadline::Passed(uint64_t received) const { return MonotonicClock::now() >= At(received); }

std::chrono::milliseconds HttpDeadline::StepTimeout(std::chrono::milliseconds step, uint64_t received) const {
  const TimePoint at = At(received);
  if (at == kNoDeadline) return step;
  const TimePoint now = MonotonicClock::now();
  if (now >= at) return std::chrono::milliseconds::zero();
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - now);
  return std::min(step, left);
}

HttpBodyRules::HttpBodyRules(const HttpRequest& request, const HttpDeadline& deadline, int httpStatus,
                             std::optional<uint64_t> contentLength)
    : request_(request), deadline_(deadline), httpStatus_(httpStatus), announced_(contentLength) {}

namespace {
HttpResult TooLarge(const HttpRequest& request, int httpStatus) {
  return HttpFail(HttpStatus::TooLarge, "The response is larger than " + std::to_string(request.maxBytes) + " bytes.",
                  httpStatus);
}
}  // namespace

HttpResult HttpBodyRules::Announced() const {
  if (announced_ && *announced_ > request_.maxBytes) return TooLarge(request_, httpStatus_);
  return Ok();
}

HttpResult HttpBodyRules::Chunk(std::string_view chunk, const HttpSink& sink) {
  if (request_.cancel && request_.cancel->Cancelled())
    return HttpFail(HttpStatus::Cancelled, "The request was cancelled.", httpStatus_);
  received_ += chunk.size();
  if (received_ > request_.maxBytes) return TooLarge(request_, httpStatus_);
  if (announced_ && received_ > *announced_)
    return HttpFail(HttpStatus::Truncated, "The response is longer than its Content-Length.", httpStatus_);
  if (!sink(chunk)) return HttpFail(HttpStatus::FileError, "The downloaded data could not be written.", httpStatus_);
  if (request_.progress) request_.progress(received_, announced_.value_or(0));
  // A body that is not complete yet must keep to the deadline.
  if ((!announced_ || received_ < *announced_) && deadline_.Passed(received_)) return HttpTimedOut(httpStatus_);
  return Ok();
}

// Without a Content-Length, any received count passes.
HttpResult HttpBodyRules::End() const {
  if (announced_ && received_ != *announced_)
    return HttpFail(HttpStatus::Truncated,
                    "Received " + std::to_string(received_) + " of " + std::to_string(*announced_) + " bytes.",
                    httpStatus_);
  return Ok();
}

HttpResult HttpBodyRules::Ok() const {
  HttpResult ok;
  ok.httpStatus = httpStatus_;
  return ok;
}

HttpBody HttpGet(const HttpRequest& request) {
  HttpBody result;
  // Assigns just the base part, leaving the body the sink has filled untouched.
  static_cast<HttpResult&>(result) = HttpStream(request, [&](std::string_view chunk) {
    result.body.append(chunk);
    return true;
  });
  // Drops chunks collected before a failure.
  if (!result.ok()) result.body.clear();
  return result;
}

}  // namespace Korvalin::Native
