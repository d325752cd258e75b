// TMyApp and MyFrameWindow: start-up (settings, debug marker, logo, the
// fixed-size main window with its menu) and the end (close query, settings
// saved, temporary files removed).
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>

#include "job/conversion.h"

namespace smx::app {

class MyDialog;

class MyFrameWindow : public QMainWindow {
  Q_OBJECT
 public:
  // Shows the logo for logoMilliseconds first (0: none).
  MyFrameWindow(AppState& app, Workspace& ws, int logoMilliseconds = 2000);
  MyDialog* dialog() const { return dialog_; }
  // Tells the user that the settings could not be saved on exit (a warning
  // box over the window); tests replace it.
  std::function<void(const QString& text)> reportSaveFailure;
  // The message for a failed save of the settings file at path, why being
  // an errno code.
  static QString saveFailureText(const std::string& path, int why);

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void cleanUp();

  AppState& app_;
  MyDialog* dialog_;
  bool cleanedUp_ = false;
};

// The application: the process-wide values and buffers, and the main window.
class TMyApp {
 public:
  // programPath: the running program's own path; language: of its texts
  // (the translators are set apart, by setUiLanguage).
  explicit TMyApp(const std::string& programPath, platform::Language language = platform::Language::Japanese);
  // Sets the values the whole program shares, reads the settings file.
  void initMainWindow(int logoMilliseconds = 2000);
  MyFrameWindow* frame() const { return frame_.get(); }
  AppState& state() { return app_; }
  // Shows the window and runs the message loop; always returns 0.
  int run();

 private:
  AppState app_;
  std::unique_ptr<Workspace> ws_;
  std::unique_ptr<MyFrameWindow> frame_;
};

}  // namespace smx::app
