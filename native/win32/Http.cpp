// The HTTPS family over WinHTTP, synchronous, one session per request. See native/Http.h for
// the contract; the notes here are about WinHTTP.
#include "native/HttpBody.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <vector>

#include "native/win32/Win32Text.h"

#ifndef WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
// For SDK headers that lack the name. Whether the running system accepts the value shows in
// WinHttpOpen's result.
#define WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY 4
#endif

namespace Korvalin::Native {
namespace {

constexpr DWORD kChunk = 8192;

// Owns one WinHTTP handle and cannot be copied, so it is closed once. In HttpStream the order of
// declaration matters: the request is destroyed first, then the connection, then the session.
class Internet {
 public:
  Internet() = default;
  explicit Internet(HINTERNET h) : h_(h) {}
  ~Internet() {
    if (h_) WinHttpCloseHandle(h_);
  }
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  HINTERNET release() {
    HINTERNET h = h_;
    h_ = nullptr;
    return h;
  }

 private:
  HINTERNET h_ = nullptr;
};

// The failures a player meets, in words: the system's own texts for WinHTTP's codes are missing
// on some systems (Wine has none), and a bare number tells a player nothing.
struct WinHttpWords {
  DWORD Code;
  const char* Text;
};
constexpr WinHttpWords kWinHttpWords[] = {
    {ERROR_WINHTTP_TIMEOUT, "The server did not answer in time."},
    {ERROR_WINHTTP_INVALID_URL, "The address of the server is not valid."},
    {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "The address of the server is not valid."},
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, "The server could not be found. Check the internet connection."},
    {ERROR_WINHTTP_CANNOT_CONNECT, "The server could not be reached. Check the internet connection."},
    {ERROR_WINHTTP_CONNECTION_ERROR, "The connection to the server was lost."},
    {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "The server sent an answer that could not be read."},
    {ERROR_WINHTTP_SECURE_FAILURE, "A secure connection to the server could not be made."},
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, "A secure connection to the server could not be made."},
    {ERROR_WINHTTP_SECURE_INVALID_CA, "The server's certificate is not trusted."},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, "The server's certificate is not trusted."},
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, "The server's certificate is not trusted."},
    {ERROR_WINHTTP_SECURE_INVALID_CERT, "The server's certificate is not trusted."},
    {ERROR_WINHTTP_SECURE_CERT_REVOKED, "The server's certificate is not trusted."},
    {ERROR_WINHTTP_AUTODETECTION_FAILED, "The proxy settings of this computer could not be found."},
};

std::string WinHttpErrorText(DWORD error) {
  for (const WinHttpWords& words : kWinHttpWords)
    if (words.Code == error) return words.Text;
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 GetModuleHandleW(L"winhttp.dll"), error, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                 nullptr);
  std::wstring text = n && buffer ? std::wstring(buffer, n)
                                  : L"The connection to the server failed (WinHTTP error " + std::to_wstring(error) + L").";
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return Win32::Narrow(text);
}

// One blocking WinHTTP step and the time-out it was given: a step that fails once its time is
// up has timed out, whatever error the system reports for it (Wine reports a server that
// never answers as a lost connection, for one).
class Step {
 public:
  explicit Step(std::chrono::milliseconds timeout) : start_(MonotonicClock::now()), timeout_(timeout) {}
  // Within a second of its time-out: the system may count the time from a moment of its own.
  bool RanOut() const { return MonotonicClock::now() - start_ >= timeout_ - std::chrono::seconds(1); }

 private:
  TimePoint start_;
  std::chrono::milliseconds timeout_;
};

HttpResult FromError(DWORD error, const HttpRequest& request, int httpStatus = 0, const Step* step = nullptr,
                     const HttpDeadline* deadline = nullptr, uint64_t received = 0) {
  if ((request.cancel && request.cancel->Cancelled()) || error == ERROR_WINHTTP_OPERATION_CANCELLED)
    return HttpFail(HttpStatus::Cancelled, "The request was cancelled.", httpStatus);
  // WSAETIMEDOUT: Wine passes the socket's own time-out on.
  constexpr DWORD kSocketTimedOut = 10060;
  if (error == ERROR_WINHTTP_TIMEOUT || error == kSocketTimedOut || (step && step->RanOut()) ||
      (deadline && deadline->Passed(received)))
    return HttpTimedOut(httpStatus);
  if (error == ERROR_WINHTTP_REDIRECT_FAILED)
    return HttpFail(HttpStatus::NotHttps, "The server redirected to an address that is not https://.", httpStatus);
  return HttpFail(HttpStatus::Network, WinHttpErrorText(error), httpStatus);
}

// The request handle, closed by Cancel from another thread to end a blocking call at once
// (WinHTTP's way of cancelling a synchronous request); otherwise closed here.
class AbortableRequest {
 public:
  AbortableRequest(HINTERNET request, HttpCancel* cancel) : request_(request), cancel_(cancel) {
    // The callback captures this, so the object must stay in place while it is registered; that is
    // why copying is deleted. aborted_ keeps a second abort from closing the handle again.
    if (cancel_) cancel_->SetAbort([this] {
      if (!aborted_) {
        aborted_ = true;
        WinHttpCloseHandle(request_);
      }
    });
  }
  ~AbortableRequest() {
    // This must come before aborted_ is read: with the order reversed, an abort between the two
    // steps would close the handle a second time.
    if (cancel_) cancel_->ClearAbort();  // after this no abort runs
    if (!aborted_) WinHttpCloseHandle(request_);
  }
  AbortableRequest(const AbortableRequest&) = delete;
  AbortableRequest& operator=(const AbortableRequest&) = delete;
  HINTERNET get() const { return request_; }

 private:
  HINTERNET request_;
  HttpCancel* cancel_;
  bool aborted_ = false;  // written under the cancel's lock, read after ClearAbort
};

}  // namespace

HttpResult HttpStream(const HttpRequest& request, const HttpSink& sink) {
  if (HttpResult r = HttpCheckAddress(request); !r.ok()) return r;
  if (request.cancel && request.cancel->Cancelled())
    return HttpFail(HttpStatus::Cancelled, "The request was cancelled.");
  std::wstring url = Win32::Widen(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
    return HttpFail(HttpStatus::Network, "The address is not valid: " + request.url);
  if (parts.nScheme != INTERNET_SCHEME_HTTPS)
    return HttpFail(HttpStatus::NotHttps, "Only https:// addresses are allowed: " + request.url);
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  // The system's proxy settings: the automatic kind (Windows 8.1 and later) follows the
  // user's settings and auto-configuration; older systems take the machine's WinHTTP proxy.
  HINTERNET opened = WinHttpOpen(L"Korvalin", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0);
  if (!opened)
    opened = WinHttpOpen(L"Korvalin", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  Internet session(opened);
  if (!session) return FromError(GetLastError(), request);
  // Each step's time-out, cut to what is left of the request's deadline.
  const HttpDeadline deadline(request);
  const auto connectTimeout = deadline.StepTimeout(kHttpConnectTimeout, 0);
  const auto ioTimeout = deadline.StepTimeout(kHttpSendReceiveTimeout, 0);
  if (connectTimeout.count() <= 0 || ioTimeout.count() <= 0) return HttpTimedOut();
  const int connectMs = static_cast<int>(connectTimeout.count());
  const int ioMs = static_cast<int>(ioTimeout.count());
  WinHttpSetTimeouts(session.get(), connectMs, connectMs, ioMs, ioMs);
  // The wait for the response's headers has a time-out of its own, which WinHttpSetTimeouts
  // leaves alone (90 s on Windows, none under Wine): a server that takes the request and never
  // answers would hold the download that long.
  DWORD responseMs = static_cast<DWORD>(ioMs);
  WinHttpSetOption(session.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseMs, sizeof responseMs);
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);

  Internet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return FromError(GetLastError(), request);
  HINTERNET raw = WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                     WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
  if (!raw) return FromError(GetLastError(), request);
  AbortableRequest handle(raw, request.cancel);
  WinHttpSetOption(handle.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseMs, sizeof responseMs);
  // Certificate and host-name checks are WinHTTP's defaults; no security flag is relaxed.
  {
    // Connect, send and the wait for the headers, each within its own time-out; a failure
    // once the shortest of them has run out counts as a time-out (the system may start the
    // wait for the answer while sending).
    const Step step(std::min(connectTimeout, ioTimeout));
    if (!WinHttpSendRequest(handle.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
      return FromError(GetLastError(), request, 0, &step, &deadline);
    const auto responseTimeout = deadline.StepTimeout(kHttpSendReceiveTimeout, 0);
    if (responseTimeout.count() <= 0) return HttpTimedOut();
    DWORD ms = static_cast<DWORD>(responseTimeout.count());
    WinHttpSetOption(handle.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &ms, sizeof ms);
    if (!WinHttpReceiveResponse(handle.get(), nullptr)) return FromError(GetLastError(), request, 0, &step, &deadline);
  }

  // Where the redirects ended: https:// again, or the request counts as refused.
  DWORD urlBytes = 0;
  WinHttpQueryOption(handle.get(), WINHTTP_OPTION_URL, nullptr, &urlBytes);
  if (urlBytes > 0) {
    std::wstring finalUrl(urlBytes / sizeof(wchar_t) + 1, L'\0');
    if (WinHttpQueryOption(handle.get(), WINHTTP_OPTION_URL, finalUrl.data(), &urlBytes)) {
      finalUrl.resize(urlBytes / sizeof(wchar_t));
      if (!IsHttpsUrl(Win32::Narrow(finalUrl)))
        return HttpFail(HttpStatus::NotHttps, "The server redirected to an address that is not https://.");
    }
  }

  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return FromError(GetLastError(), request);
  const int code = static_cast<int>(status);
  if (code < 200 || code > 299)
    return HttpFail(HttpStatus::HttpError, "The server answered with status " + std::to_string(code) + ".", code);

  // Content-Length as text: the numeric query stops at 32 bits.
  bool haveLength = false;
  uint64_t announced = 0;
  wchar_t lengthText[32] = {};
  DWORD lengthBytes = sizeof lengthText;
  if (WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, lengthText,
                          &lengthBytes, WINHTTP_NO_HEADER_INDEX)) {
    haveLength = lengthText[0] != L'\0';
    for (const wchar_t* p = lengthText; *p; ++p) {
      if (*p < L'0' || *p > L'9' || announced > (UINT64_MAX - 9) / 10) {
        haveLength = false;
        break;
      }
      announced = announced * 10 + static_cast<uint64_t>(*p - L'0');
    }
    if (!haveLength) return HttpFail(HttpStatus::Network, "The server sent an invalid Content-Length.", code);
  }
  HttpBodyRules body(request, deadline, code, haveLength ? std::optional(announced) : std::nullopt);
  if (HttpResult r = body.Announced(); !r.ok()) return r;

  std::vector<char> buffer(kChunk);
  for (;;) {
    // Each read waits at most the receive time-out, and never past the deadline.
    const auto readTimeout = deadline.StepTimeout(kHttpSendReceiveTimeout, body.Received());
    if (readTimeout.count() <= 0) return HttpTimedOut(code);
    DWORD ms = static_cast<DWORD>(readTimeout.count());
    WinHttpSetOption(handle.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms);
    const Step step(readTimeout);
    // Only what has arrived: a read of a full buffer would wait for the whole buffer, and a
    // server that sends a byte now and then would keep it waiting past the deadline.
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(handle.get(), &available))
      return FromError(GetLastError(), request, code, &step, &deadline, body.Received());
    DWORD read = 0;
    if (available > 0 &&
        !WinHttpReadData(handle.get(), buffer.data(), std::min<DWORD>(available, kChunk), &read))
      return FromError(GetLastError(), request, code, &step, &deadline, body.Received());
    if (read == 0) {
      if (request.cancel && request.cancel->Cancelled())
        return HttpFail(HttpStatus::Cancelled, "The request was cancelled.", code);
      break;
    }
    if (HttpResult r = body.Chunk(std::string_view(buffer.data(), read), sink); !r.ok()) return r;
  }
  return body.End();
}

// Downloads into a partial file and moves it over the target only after the whole body was
// accepted and flushed. Until then an existing target is untouched, and a failure after the
// partial file was opened deletes that file.
HttpResult HttpGetToFile(const HttpRequest& request, const std::filesystem::path& target) {
  if (HttpResult r = HttpCheckAddress(request); !r.ok()) return r;
  const std::filesystem::path part = PartialFileFor(target);
  HttpResult result;
  {
    // Shared with no one while it is written.
    Win32::UniqueHandle file(
        CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return HttpFail(HttpStatus::FileError, Win32::ErrorText(GetLastError()));
    // A chunk counts as taken only if all its bytes were written; a short write returns false like
    // a failed one.
    result = HttpStream(request, [&](std::string_view chunk) {
      DWORD written = 0;
      return WriteFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr) &&
             written == chunk.size();
    });
    // Flushed before the move, so the target's name does not come to stand for data still waiting
    // in the cache.
    if (result.ok() && !FlushFileBuffers(file.get()))
      result = HttpFail(HttpStatus::FileError, Win32::ErrorText(GetLastError()));
  }
  // The block above has closed the file by now; with share mode 0, the open handle would make the
  // move fail.
  if (result.ok() &&
      !MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    result = HttpFail(HttpStatus::FileError,
                      "The download could not be moved into place: " + Win32::ErrorText(GetLastError()));
  if (!result.ok()) DeleteFileW(part.c_str());
  return result;
}

}  // namespace Korvalin::Native
