/*
 * Checks a response body as it arrives and builds the in-memory GET on top of those checks. A
 * request passes Announced before the first read, Chunk for each piece and End once the body
 * stops, and the first failure ends it. Chunk keeps a running byte count that End compares with
 * the announced length.
 */
#include "native/HttpBody.h"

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

// Keeps a reference to the request, so the request must outlive this object.
HttpBodyRules::HttpBodyRules(const HttpRequest& request, int httpStatus, std::optional<uint64_t> contentLength)
    : request_(request), httpStatus_(httpStatus), announced_(contentLength) {}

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
  // Counted before the sink runs, so bytes past the cap are never handed on: with a cap of 10,
  // chunks of 6 and 6 fail at 12 with 6 delivered.
  received_ += chunk.size();
  if (received_ > request_.maxBytes) return TooLarge(request_, httpStatus_);
  if (announced_ && received_ > *announced_)
    return HttpFail(HttpStatus::Truncated, "The response is longer than its Content-Length.", httpStatus_);
  if (!sink(chunk)) return HttpFail(HttpStatus::FileError, "The downloaded data could not be written.", httpStatus_);
  if (request_.progress) request_.progress(received_, announced_.value_or(0));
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
