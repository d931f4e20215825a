#pragma once
// Test controls of the simulated HTTPS family: scripted responses by address, the record of
// the addresses asked, and a gate that holds a body mid-way so a test can cancel it there.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "native/Http.h"
#include "native/Timer.h"

namespace Korvalin::Native::Sim {

struct HttpScript {
  int status = 200;
  std::string body;
  bool sendContentLength = true;
  std::optional<uint64_t> contentLength;  // what the header says; default the body's size
  std::optional<size_t> cutAfter;         // the connection drops after this many body bytes
  std::optional<size_t> holdAfter;        // the body waits here until ReleaseHeldHttp
  bool stall = false;                     // connects, then never answers
  // The body comes `trickleBytes` at a time, one piece every `trickleEvery` of the clock.
  std::optional<Duration> trickleEvery;
  size_t trickleBytes = 1;
  bool refuseConnection = false;          // nothing listens at the address
  std::string redirectTo;                 // answers with a redirect to this address
};

// Addresses without a script refuse the connection.
void SetHttpResponse(const std::string& url, HttpScript script);
void ResetHttp();
// Every address a request went to (redirects included), in order.
std::vector<std::string> HttpRequestsMade();
// Waits (real time) until a request is held at its script's holdAfter; then lets it go on.
bool WaitForHeldHttp(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
void ReleaseHeldHttp();

}  // namespace Korvalin::Native::Sim
