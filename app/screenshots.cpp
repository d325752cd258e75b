// Writes PNG screenshots of the desktop program's windows into a folder:
//   QT_QPA_PLATFORM=offscreen:configfile=app/testdata/screen_1920x1080.json
//     build/bin/stillmux-screenshots build/screenshots   (one command line)
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/about_dialog.h"
#include "app/folder_dialog.h"
#include "app/frame_window.h"
#include "app/ui_common.h"
#include "app/main_dialog.h"
#include "app/progress_dialog.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  smx::app::initApplication();
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
  QDir().mkpath(out);
  QTemporaryDir home;
  // A program folder of its own, so no settings file of a real install is touched.
  const std::string programFolder = smx::platform::programFolder();
  smx::app::TMyApp app(home.path().toStdString() + "/stillmux");
  app.initMainWindow(0);
  app.state().settings.inputFolderText = "/home/user/写真/2026 夏休み";
  app.state().settings.outputFolderText = "/home/user/DVD/VIDEO_TS";
  app.frame()->dialog()->showSettings();
  app.frame()->show();
  auto save = [&](QWidget* w, const char* name) {
    w->grab().save(out + "/" + name);
    std::printf("%s/%s\n", out.toLocal8Bit().constData(), name);
  };
  save(app.frame(), "main-window.png");
  {
    // The main window again in English.
    smx::app::setUiLanguage(smx::platform::Language::English);
    smx::app::TMyApp english(home.path().toStdString() + "/stillmux", smx::platform::Language::English);
    english.initMainWindow(0);
    english.state().settings.inputFolderText = "/home/user/Pictures/2026 summer";
    english.state().settings.outputFolderText = "/home/user/DVD/VIDEO_TS";
    english.frame()->dialog()->showSettings();
    english.frame()->show();
    save(english.frame(), "main-window-en.png");
    smx::app::DstPathSelectDialog englishFolders(english.frame()->dialog(), QStringLiteral("Select the Input Folder"),
                                                 QStringLiteral("/usr/share/"), QString::fromStdString(programFolder));
    englishFolders.show();
    save(&englishFolders, "folder-selection-en.png");
    englishFolders.hide();
    english.frame()->hide();
    smx::app::setUiLanguage(smx::platform::Language::Japanese);
  }

  smx::app::DstPathSelectDialog folders(app.frame()->dialog(), QStringLiteral("入力元フォルダ選択"),
                                        QStringLiteral("/usr/share/"), QString::fromStdString(programFolder));
  folders.show();
  save(&folders, "folder-selection.png");

  bool cancel = false;
  smx::app::ProgressDialog progress(app.frame()->dialog(), cancel);
  progress.setCaption("DVDｲﾒｰｼﾞ作成中");
  progress.show();
  progress.drawProgress(27, 60, smx::kProgressBlue);
  save(&progress, "progress.png");

  smx::app::AboutDialog about(app.frame()->dialog());
  about.show();
  save(&about, "about.png");

  smx::app::LogoDialog logo(nullptr, programFolder + "LOGO.BMP", 100000);
  logo.show();
  save(&logo, "logo.png");
  return 0;
}
