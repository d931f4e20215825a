// Device-change notifications on Windows: one thread owns a message-only window registered
// for the arrival and removal of every device interface class, sleeps in GetMessage and
// counts the arrivals and removals of HID and XInput (XUSB) interfaces. It runs while at least
// one watch lives; the last watch posts it a stop message and joins it.
#include <windows.h>

#include <dbt.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "native/Hid.h"
#include "native/Timer.h"

namespace Korvalin::Native {

namespace {

// GUID_DEVINTERFACE_HID and GUID_DEVINTERFACE_XUSB.
const GUID kHidInterfaceClass = {0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
const GUID kXusbInterfaceClass = {0xec87f1e3, 0xc13b, 0x4100, {0xb5, 0xf7, 0x8b, 0x84, 0xd5, 0x42, 0x60, 0xcb}};
constexpr const wchar_t* kWindowClass = L"KorvalinDeviceChanges";
// Lies in the WM_APP range, which Windows leaves to applications, so it cannot collide with a
// system message.
constexpr UINT kStopMessage = WM_APP + 1;

// The window is registered for every interface class, so the narrowing to HID and XUSB happens
// here. The header's type and size must be checked before the data is read as the larger interface
// structure.
bool IsWatchedChange(WPARAM event, LPARAM data) {
  if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return false;
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
  if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return false;
  // The structure ends in a one-character name array. Leaving that character out of the minimum
  // accepts a message with no name, yet still guarantees that the class GUID is present.
  if (header->dbch_size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) - sizeof(wchar_t)) return false;
  const GUID& cls = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(data)->dbcc_classguid;
  return IsEqualGUID(cls, kHidInterfaceClass) || IsEqualGUID(cls, kXusbInterfaceClass);
}

// Shares one notification thread among all watches. lifecycleLock_ guards the watch count and the
// thread, callbacksLock_ the callback list, and readyLock_ the start-up handshake. Callbacks run
// on the notification thread.
class Hub {
 public:
  static const std::shared_ptr<Hub>& Instance() {
    static const std::shared_ptr<Hub> hub = std::make_shared<Hub>();
    return hub;
  }

  uint64_t Subscribe(std::function<void()> onChange) {
    uint64_t token = 0;
    // Token 0 means that no callback was given, and real tokens start at 1. The callback is listed
    // before the thread starts, so it cannot miss the first notification.
    if (onChange) {
      std::lock_guard guard(callbacksLock_);
      token = ++lastToken_;
      callbacks_.emplace_back(token, std::move(onChange));
    }
    std::lock_guard guard(lifecycleLock_);
    if (watches_++ == 0) StartThread();
    return token;
  }

  void Unsubscribe(uint64_t token) {
    if (token != 0) {
      // Changed holds this lock while it runs callbacks, so the erase waits for a running one.
      // Once Unsubscribe returns, the callback will not be called again.
      std::lock_guard guard(callbacksLock_);
      std::erase_if(callbacks_, [token](const auto& entry) { return entry.first == token; });
    }
    std::lock_guard guard(lifecycleLock_);
    if (--watches_ == 0) StopThread();
  }

  std::optional<uint64_t> Generation() const {
    // Empty while no thread is running or when registration failed, so a caller can tell "no
    // changes" from "cannot know".
    if (!known_.load(std::memory_order_acquire)) return std::nullopt;
    return generation_.load(std::memory_order_acquire);
  }

 private:
  // Both under lifecycleLock_.
  void StartThread() {
    {
      std::lock_guard guard(readyLock_);
      ready_ = false;
    }
    thread_ = std::thread([this] { Run(); });
    std::unique_lock lock(readyLock_);
    // Waits for success or failure. After that window_ is settled, and StopThread can rely on it
    // to post its message.
    readyChanged_.wait(lock, [&] { return ready_; });
  }
  void StopThread() {
    // A null window means that Run gave up during set-up and has returned or is about to, so
    // joining is enough.
    if (window_) PostMessageW(window_, kStopMessage, 0, 0);
    if (thread_.joinable()) thread_.join();
    window_ = nullptr;
    known_.store(false, std::memory_order_release);
  }

  void ReportReady(bool known) {
    if (known) {
      // Whatever happened while nobody watched counts as one change.
      generation_.fetch_add(1, std::memory_order_acq_rel);
      known_.store(true, std::memory_order_release);
    }
    std::lock_guard guard(readyLock_);
    ready_ = true;
    readyChanged_.notify_all();
  }

  void Run() {
    NameThisThread("Device changes");
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Hub::WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kWindowClass;
    const bool registered = RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    HWND window = registered ? CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr)
                             : nullptr;
    HDEVNOTIFY notification = nullptr;
    if (window) {
      // Set before registration, so that the first device message already finds its hub. Messages
      // sent during window creation arrive earlier, which is why WindowProc checks for null.
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      DEV_BROADCAST_DEVICEINTERFACE_W filter{};
      filter.dbcc_size = sizeof filter;
      filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      // A message-only window receives no broadcasts, so without this registration it would get no
      // device messages.
      notification = RegisterDeviceNotificationW(window, &filter,
                                                 DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    }
    if (!notification) {
      if (window) DestroyWindow(window);
      if (registered) UnregisterClassW(kWindowClass, instance);
      // Failure must be reported as well, or StartThread would wait forever.
      ReportReady(false);
      return;
    }
    window_ = window;  // read by StopThread after the wait in StartThread returned
    ReportReady(true);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);

    // Cleanup stays on this thread because a window can be destroyed only by the thread that
    // created it. The class can be unregistered only once its window is gone.
    UnregisterDeviceNotification(notification);
    DestroyWindow(window);
    UnregisterClassW(kWindowClass, instance);
  }

  void Changed() {
    generation_.fetch_add(1, std::memory_order_acq_rel);
    // Held during the calls, and the mutex is not recursive: a callback must not destroy a watch
    // or create one with a callback, or it would deadlock. A slow callback also delays later
    // notifications.
    std::lock_guard guard(callbacksLock_);
    for (const auto& entry : callbacks_) entry.second();
  }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* hub = reinterpret_cast<Hub*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case WM_DEVICECHANGE:
        if (hub && IsWatchedChange(wParam, lParam)) hub->Changed();
        return TRUE;
      case kStopMessage:
        // PostQuitMessage acts on the calling thread's queue, so it has to run here rather than in
        // StopThread.
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
  }

  std::mutex lifecycleLock_;  // the watch count, the thread's start and stop
  int watches_ = 0;
  std::thread thread_;
  HWND window_ = nullptr;  // lifecycleLock_ (set by the thread before it reports ready)

  std::mutex readyLock_;
  std::condition_variable readyChanged_;
  bool ready_ = false;

  std::atomic<bool> known_{false};
  std::atomic<uint64_t> generation_{0};

  std::mutex callbacksLock_;
  std::vector<std::pair<uint64_t, std::function<void()>>> callbacks_;
  uint64_t lastToken_ = 0;
};

class Win32DeviceChangeWatch final : public DeviceChangeWatch {
 public:
  // The token's initialiser uses hub_, so hub_ must stay declared before token_. Construction
  // blocks until the thread has reported whether it can watch.
  explicit Win32DeviceChangeWatch(std::function<void()> onChange)
      : hub_(Hub::Instance()), token_(hub_->Subscribe(std::move(onChange))) {}
  ~Win32DeviceChangeWatch() override { hub_->Unsubscribe(token_); }
  std::optional<uint64_t> Generation() const override { return hub_->Generation(); }

 private:
  std::shared_ptr<Hub> hub_;  // outlives the static at exit while a watch lives
  uint64_t token_;
};

}  // namespace

// Returns a watch even when Windows refuses the registration; its Generation() is then empty and
// the callback does not fire.
std::unique_ptr<DeviceChangeWatch> WatchDeviceChanges(std::function<void()> onChange) {
  return std::make_unique<Win32DeviceChangeWatch>(std::move(onChange));
}

}  // namespace Korvalin::Native
