/*
 * Provides two simple pages whose text follows the theme; the status page also counts the ticks of
 * a repeating timer.
 */
#include "ui/PlaceholderPages.h"

#include <chrono>

namespace Korvalin::Ui {

PlaceholderStatusPage::PlaceholderStatusPage() : theme_([this] { Recolour(); }) {
  Name = "MainPage";
  Margin.Set(Thickness(16));
  line_ = &Emplace<TextBlock>("Korvalin is running.");
  // Must come after line_ is set, as Recolour dereferences it.
  Recolour();
}

void PlaceholderStatusPage::Recolour() { line_->Foreground.Set(Style::Colors().Body); }

void PlaceholderStatusPage::StartRefresh() {
  Dispatcher* d = Dispatcher::Current();
  // A repeated start keeps the running timer. The count carries on after a stop, since nothing
  // resets it.
  if (!d || timer_.IsActive()) return;
  timer_ = d->StartTimer(std::chrono::seconds(1), [this] { ++refreshes_; }, true);
}

void PlaceholderStatusPage::StopRefresh() { timer_.Cancel(); }

PlaceholderSettingsPage::PlaceholderSettingsPage() : theme_([this] { Recolour(); }) {
  Name = "SettingsPanel";
  Margin.Set(Thickness(16));
  heading_ = &Emplace<TextBlock>("Settings");
  Recolour();
}

void PlaceholderSettingsPage::Recolour() { heading_->Foreground.Set(Style::Colors().Body); }

}  // namespace Korvalin::Ui
