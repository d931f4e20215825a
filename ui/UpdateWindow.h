#pragma once
// The update window: the dialog the status page opens for a newer release that offers this
// build's asset. It shows the release's name and its notes as plain text and offers "Download
// Now"; the download (Update::UpdateDownload, on its own thread) streams the archive and its
// signature into the installation folder with the progress shown here, checks the signature,
// takes the updater out of the archive and starts it; then the window shuts the UI down with
// exit code 0 through the desktop mode (App::RequestShutdown), whose exit steps stop the
// services and save the settings.
//
// "Cancel" and the title bar's close button stop a download under way (its partial files are
// removed) and close the window. The download belongs to the window: destroying the window,
// as the program's exit does, stops it and joins its thread. Progress comes from the
// download's thread and is posted to the UI thread, where it is shown only while the window
// still exists. Any failure shows the "Update error" box, then the window closes.
//
// Threads: the UI thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/TitleBar.h"
#include "ui/kit/Containers.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Inputs.h"
#include "ui/kit/Panels.h"
#include "ui/kit/Window.h"
#include "ui/update/UpdateDownload.h"

namespace Korvalin::Ui {

class UpdateWindow : public Window {
 public:
  struct Options {
    std::filesystem::path InstallFolder;    // empty: the folder of the running Korvalin.exe
    std::optional<std::string> PublicKey;   // decoded; empty: the build's key
    bool UseBuildKey = true;                // false: PublicKey as given, even when empty
    // Ends the UI after the hand-over; empty: App::RequestShutdown.
    std::function<void(int)> Shutdown;
  };

  UpdateWindow(Platform& platform, Update::UpdateRelease release, Options options);
  UpdateWindow(Platform& platform, Update::UpdateRelease release) : UpdateWindow(platform, std::move(release), Options{}) {}
  ~UpdateWindow() override;

  const Update::UpdateRelease& Release() const { return release_; }

  void ButtonDownload_Click();
  void ButtonCancel_Click();
  // Shows one report of the download (on the UI thread).
  void OnProgress(const Update::DownloadProgress& progress);
  bool Downloading() const { return downloading_; }

  // The named elements.
  DockPanel& ContentWrapper() const { return *wrapper_; }
  TitleBar& GetTitleBar() const { return *titleBar_; }
  TextBlock& TextReleaseTitle() const { return *title_; }
  ReadOnlyTextBox& TextReleaseNotes() const { return *notes_; }
  DockPanel& PanelButton() const { return *panelButton_; }
  Button& ButtonDownload() const { return *downloadButton_; }
  Grid& GridProgress() const { return *gridProgress_; }
  ProgressBar& ProgressDownload() const { return *progress_; }
  Button& ButtonCancel() const { return *cancel_; }

  static constexpr float kWidth = 400;
  static constexpr float kHeight = 400;

 private:
  void Build();
  void Recolour();
  void EndWithError(const std::string& message);

  Update::UpdateRelease release_;
  Options options_;
  std::shared_ptr<const Bitmap> icon_;
  std::unique_ptr<Update::UpdateDownload> download_;  // made at the first download
  bool downloading_ = false;
  bool ended_ = false;

  DockPanel* wrapper_ = nullptr;
  TitleBar* titleBar_ = nullptr;
  TextBlock* title_ = nullptr;
  ReadOnlyTextBox* notes_ = nullptr;
  DockPanel* panelButton_ = nullptr;
  Button* downloadButton_ = nullptr;
  Grid* gridProgress_ = nullptr;
  TextBlock* progressText_ = nullptr;
  ProgressBar* progress_ = nullptr;
  Button* cancel_ = nullptr;

  // Reports posted from the download's thread run only while this lives.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace Korvalin::Ui
