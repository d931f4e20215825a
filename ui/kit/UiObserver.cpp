#include "ui/kit/UiObserver.h"

#include <atomic>

namespace Korvalin::Ui {

namespace {
std::atomic<UiObserver*> installed{nullptr};
}  // namespace

void InstallUiObserver(UiObserver* observer) { installed.store(observer); }

UiObserver* InstalledUiObserver() { return installed.load(); }

}  // namespace Korvalin::Ui
