/*
 * Carries the program from start-up to exit. TMyApp works out the folders, loads the settings and
 * then builds the window, whose dialog shows those settings and edits them through the shared
 * AppState. Every way of closing ends in closeEvent, which asks the dialog first, then saves the
 * settings and removes the temporary files. initMainWindow has to come before run.
 */
#include "app/frame_window.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>

#include "app/about_dialog.h"
#include "app/dialog_controls.h"
#include "app/main_dialog.h"
#include "app/picture_list.h"
#include "app/ui_common.h"
#include "job/settings_file.h"
#include "job/settings_ini.h"
#include "platform/platform.h"

namespace smx::app {

MyFrameWindow::MyFrameWindow(AppState& app, Workspace& ws, int logoMilliseconds)
    : QMainWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint),
      app_(app) {
  setObjectName("STILLMUX:MAIN");
  setWindowTitle(kProgramCaption);
  app_.conversionActive = false;
  app_.cancelRequested = false;

  QMenu* file = menuBar()->addMenu(tr("ﾌｧｲﾙ(&F)"));
  file->setObjectName("file-menu");
  QAction* exitAction = file->addAction(tr("終了(&X)"));
  QMenu* helpMenu = menuBar()->addMenu(tr("ﾍﾙﾌﾟ(&H)"));
  helpMenu->setObjectName("help-menu");
  QAction* helpAction = helpMenu->addAction(tr("ﾍﾙﾌﾟ(&H)"));
  helpMenu->addSeparator();
  QAction* aboutAction = helpMenu->addAction(tr("ﾊﾞｰｼﾞｮﾝ情報(&A)..."));
  menuBar()->setFont(gothicFont(true));

  if (logoMilliseconds > 0) {
    // exec() returns when the logo has closed, so the dialog is built after that.
    LogoDialog logo(nullptr, app_.dataFolder + "LOGO.BMP", logoMilliseconds);
    logo.exec();
  }

  dialog_ = new MyDialog(app_, ws, this);
  setCentralWidget(dialog_);
  // A folder dropped anywhere on the window, but on a field that takes it
  // itself, is the input folder.
  passFolderDrops(this, static_cast<QLineEdit*>(dialog_->control(kIdInputFolder)));
  connect(exitAction, &QAction::triggered, dialog_, &MyDialog::exitCommand);
  connect(helpAction, &QAction::triggered, dialog_, &MyDialog::help);
  connect(aboutAction, &QAction::triggered, dialog_, &MyDialog::versionDialog);
  // The dialog's own exit command goes through close(), and so through the same query and saving
  // as the window's close button.
  dialog_->requestClose = [this] { close(); };
  reportSaveFailure = [this](const QString& text) {
    DialogMessageBox box(QMessageBox::Warning, tr("エラー"), text, QMessageBox::Ok, this);
    box.exec();
  };

  // The window keeps the size it has at the end of set-up.
  adjustSize();
  setFixedSize(sizeHint());
  if (QScreen* screen = QApplication::primaryScreen()) {
    const QRect s = screen->availableGeometry();
    const int frameW = 4, frameH = 4;
    const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // On a small screen (or at a large scale) the dialog scrolls inside a
    // window that fits the screen's free area, caption and frame included.
    const int roomW = s.width() - 2 * frameW, roomH = s.height() - 2 * frameH - caption;
    if (width() > roomW || height() > roomH) {
      auto* scroll = new QScrollArea(this);
      scroll->setObjectName("dialog-scroll");
      scroll->setFrameShape(QFrame::NoFrame);
      // Taking the dialog out first keeps it alive: setCentralWidget deletes the widget it
      // replaces, and dialog_ still points to this one.
      scroll->setWidget(takeCentralWidget());
      setCentralWidget(scroll);
      const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
      // A scroll bar takes room from the other direction. A dialog of 900 x 1200 in a room of 1000
      // x 700 with a 15-pixel bar gets a window of 915 x 700 and need not scroll sideways.
      const QSize want(width() + (height() > roomH ? bar : 0), height() + (width() > roomW ? bar : 0));
      setFixedSize(std::min(want.width(), roomW), std::min(want.height(), roomH));
    }
    const int w = width() + 2 * frameW, h = height() + 2 * frameH + caption;
    const int x = s.left() + (s.width() - w) / 2, y = s.top() + (s.height() + caption - h) / 2;
    // The bottom edge is pulled up into the free area first; the outer max comes last, so the top
    // left corner stays visible if both cannot fit.
    move(std::max(s.left(), x), std::max(s.top(), std::min(y, s.top() + s.height() - h)));
  }
}

void MyFrameWindow::closeEvent(QCloseEvent* e) {
  // canClose also copies the controls into the settings, which is how cleanUp comes to save what
  // the dialog shows.
  if (!dialog_->canClose()) {
    e->ignore();
    return;
  }
  cleanUp();
  e->accept();
}

QString MyFrameWindow::saveFailureText(const std::string& path, int why) {
  QString reason;
  switch (why) {
    case EACCES:
    case EPERM: reason = tr("書き込みが許可されていません（読み取り専用のファイルかフォルダ）"); break;
    case EROFS: reason = tr("読み取り専用のファイルシステムです"); break;
    case ENOSPC:
    case EDQUOT: reason = tr("ディスクに空きがありません"); break;
    case ENOENT: reason = tr("フォルダかリンク先がありません"); break;
    case EISDIR: reason = tr("同じ名前のフォルダか特殊ファイルがあります"); break;
    default: reason = QString::fromLocal8Bit(std::strerror(why)); break;
  }
  // One arg() call fills both places at once, so a "%2" within the path is not taken for a place
  // to fill.
  return tr("設定を保存できませんでした.\nファイル名：%1\n理由：%2").arg(QString::fromStdString(path), reason);
}

void MyFrameWindow::cleanUp() {
  if (cleanedUp_) return;
  // Set before saving, because the warning box runs an event loop in which another close could
  // arrive.
  cleanedUp_ = true;
  saveSettings(app_.settings, app_.settingsFilePath, app_.programFolder);
  int why = 0;
  if (const std::string ini = iniPathFor(app_.settingsFilePath); !saveIniSettings(app_.settings, ini, app_.iniKeep, &why)) {
    // Also written to stderr, so the failure is told even without a callback. Closing goes on
    // either way.
    std::fprintf(stderr, "stillmux: the settings were not saved: %s: %s\n", ini.c_str(), std::strerror(why));
    if (reportSaveFailure) reportSaveFailure(saveFailureText(ini, why));
  }
  for (const char* name : {kPictureListName, kFolderListName, kTempBmpName}) platform::removeFile(app_.ownFolder + name);
}

TMyApp::TMyApp(const std::string& programPath, platform::Language language) {
  const std::size_t slash = programPath.rfind('/');
  // The closing slash is kept, as file names are appended directly: "/opt/x/prog" gives "/opt/x/".
  app_.programFolder = slash == std::string::npos ? "/" : programPath.substr(0, slash + 1);
  app_.settingsFilePath = platform::settingsPathFor(programPath);
  app_.language = language;
}

void TMyApp::initMainWindow(int logoMilliseconds) {
  app_.ownFolder = platform::ownFilesFolder(app_.programFolder);
  app_.dataFolder = platform::dataFolderFor(app_.programFolder);
  // The conversion's messages in the program's language (a catalog given
  // beforehand is kept).
  if (app_.messages.count == 0 && app_.language != platform::Language::Japanese) {
    platform::loadCatalog(app_.messages, platform::catalogPathFor(app_.programFolder, app_.language));
  }
  // The settings file goes with the program's other own files when the
  // program's folder is not writable.
  if (app_.ownFolder != app_.programFolder) {
    const std::size_t slash = app_.settingsFilePath.rfind('/');
    // Without a slash, npos + 1 wraps to 0 and the whole name is kept.
    app_.settingsFilePath = app_.ownFolder + app_.settingsFilePath.substr(slash + 1);
  }
  // The order matters: defaults first, then the settings file, then the ini file over both. The
  // path must be final by now.
  setStartupDefaults(app_.settings, app_.programFolder);
  loadSettings(app_.settings, app_.settingsFilePath);
  // iniKeep is handed back to saveIniSettings on exit.
  loadIniSettings(app_.settings, iniPathFor(app_.settingsFilePath), app_.iniKeep);
  app_.debugMode = platform::pathExists(app_.programFolder + kDebugMarkerName);
  // The dialog holds references to the workspace and app_. As frame_ is declared after both, it is
  // destroyed before them.
  ws_ = std::make_unique<Workspace>();
  frame_ = std::make_unique<MyFrameWindow>(app_, *ws_, logoMilliseconds);
}

int TMyApp::run() {
  frame_->show();
  QApplication::exec();
  return 0;
}

}  // namespace smx::app
