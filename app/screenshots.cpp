// Writes PNG screenshots of the desktop program's windows into a folder:
//   QT_QPA_PLATFORM=offscreen:configfile=app/testdata/screen_1920x1080.json
//     build/bin/stillmux-screenshots build/screenshots   (one command line)
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadialGradient>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <functional>

#include "app/about_dialog.h"
#include "app/folder_dialog.h"
#include "app/frame_window.h"
#include "app/ui_common.h"
#include "app/main_dialog.h"
#include "app/picture_list.h"
#include "app/progress_dialog.h"
#include "platform/platform.h"

namespace {

// Photos for the picture list: a sky, a sea or a field, a sun, hills, each
// of its own colours, in two sub-folders (two titles).
void makeSamplePhotos(const QString& folder, const QStringList& titles) {
  const QColor skies[] = {QColor(90, 160, 230), QColor(250, 170, 90), QColor(120, 200, 240), QColor(40, 60, 120)};
  const QColor grounds[] = {QColor(40, 120, 60), QColor(20, 90, 160), QColor(200, 180, 120), QColor(90, 130, 40)};
  int n = 0;
  for (int t = 0; t < titles.size(); ++t) {
    QDir().mkpath(folder + "/" + titles[t]);
    for (int k = 0; k < 4; ++k, ++n) {
      QImage photo(1200, 900, QImage::Format_RGB32);
      QPainter p(&photo);
      QLinearGradient sky(0, 0, 0, 560);
      sky.setColorAt(0, skies[n % 4].darker(130));
      sky.setColorAt(1, skies[n % 4].lighter(140));
      p.fillRect(photo.rect(), sky);
      // The sun's centre moves from x 250 to 850 over a title's four photos. Its colour fades to
      // transparent at radius 90, the ellipse's own radius, so no hard rim shows.
      QRadialGradient sun(250 + 200 * k, 200, 90);
      sun.setColorAt(0, QColor(255, 250, 220));
      sun.setColorAt(1, QColor(255, 230, 150, 0));
      p.setBrush(sun);
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPointF(250 + 200 * k, 200), 90, 90);
      // n runs on through the titles, so the second title repeats the four skies over other
      // grounds: photo 0 takes sky 0 and ground 0, photo 4 takes sky 0 and ground 1.
      p.setBrush(grounds[(n + t) % 4]);
      QPolygonF hills;
      hills << QPointF(0, 900);
      // The ridge stays between y 510 and 610, around the 560 where the sky gradient ends, and n
      // shifts the wave from photo to photo. The two corners at y 900 close the shape along the
      // bottom edge.
      for (int x = 0; x <= 1200; x += 100) hills << QPointF(x, 560 + 50 * std::sin((x + 170 * n) / 180.0));
      hills << QPointF(1200, 900);
      p.drawPolygon(hills);
      p.end();
      // As n is not reset per title, the names go on from 01 to 04 in the first folder to 05 to 08
      // in the second.
      photo.save(QStringLiteral("%1/%2/%3.jpg").arg(folder, titles[t]).arg(n + 1, 2, 10, QLatin1Char('0')), "JPEG", 90);
    }
  }
}

// The picture list window of a folder of sample photos, one picture
// selected with a caption, its preview and the disc size made.
void savePictureList(smx::app::TMyApp& app, const QString& folder, const QString& caption, const QString& file,
                     const std::function<void(QWidget*, const char*)>& save) {
  // A copy, so the sample folder and the list options set here do not reach the settings the main
  // window shows.
  smx::JobSettings s = app.state().settings;
  s.inputFolderText = folder.toStdString();
  s.inputFolder = smx::normalizeFolderPath(s.inputFolderText);
  s.subFolders = true;
  s.titlePerSubFolder = true;
  s.displayUnits = 10;
  smx::app::PictureListWindow window(nullptr, s, app.state(), *QThreadPool::globalInstance());
  window.show();
  window.waitForThumbnails();
  window.selectPictures({1});
  // The caption goes to the selected picture, so the selection has to come first.
  window.captionBox()->setPlainText(caption);
  window.setTimes({1}, 14);
  window.setTransitions({1}, static_cast<int32_t>(smx::Transition::Crossfade));
  // A grab takes the window as it is at that moment, so the preview and the estimate are waited
  // for after the last edit.
  window.waitForPreview();
  window.waitForEstimate();
  // The temporary byte array lives until the call returns, so save may use the pointer but must
  // not keep it.
  save(&window, file.toLocal8Bit().constData());
  while (window.undoStack()->canUndo()) window.undoStack()->undo();  // the sample folder's list as it was
}

}  // namespace

// Takes the Japanese main window and picture list, then the English set in a block of its own,
// then the remaining dialogs in Japanese. Each window is shown and grabbed directly; exec() is not
// called here.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  smx::app::initApplication();
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
  QDir().mkpath(out);
  // Removed with its contents when main ends. It is declared before the apps and windows, so it is
  // destroyed after them and their files stay in place while they live.
  QTemporaryDir home;
  // The thumbnails of the sample photos go to a cache of their own.
  qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toLocal8Bit());
  const QString japanesePhotos = home.path() + "/写真/2026 夏休み";
  const QString englishPhotos = home.path() + "/Pictures/2026 summer";
  makeSamplePhotos(japanesePhotos, {QStringLiteral("海辺"), QStringLiteral("山の家")});
  makeSamplePhotos(englishPhotos, {QStringLiteral("Beach"), QStringLiteral("Mountain hut")});
  // A program folder of its own, so no settings file of a real install is touched.
  const std::string programFolder = smx::platform::programFolder();
  smx::app::TMyApp app(home.path().toStdString() + "/stillmux");
  app.initMainWindow(0);
  // Sample texts for the main window. savePictureList puts the real temporary folder in its own
  // copy, and showSettings comes after both assignments so that the dialog gets them.
  app.state().settings.inputFolderText = "/home/user/写真/2026 夏休み";
  app.state().settings.outputFolderText = "/home/user/DVD/VIDEO_TS";
  app.frame()->dialog()->showSettings();
  app.frame()->show();
  const std::function<void(QWidget*, const char*)> save = [&](QWidget* w, const char* name) {
    // grab() draws the widget and its children but not the window manager's frame, so title bars
    // are absent from the pictures.
    w->grab().save(out + "/" + name);
    std::printf("%s/%s\n", out.toLocal8Bit().constData(), name);
  };
  save(app.frame(), "main-window.png");
  savePictureList(app, japanesePhotos, QStringLiteral("夏の最初の海"), "picture-list.png", save);
  {
    // The main window again in English.
    smx::app::setUiLanguage(smx::platform::Language::English);
    // Built after the language switch, because a translator only affects texts looked up once it
    // is installed.
    smx::app::TMyApp english(home.path().toStdString() + "/stillmux", smx::platform::Language::English);
    english.initMainWindow(0);
    english.state().settings.inputFolderText = "/home/user/Pictures/2026 summer";
    english.state().settings.outputFolderText = "/home/user/DVD/VIDEO_TS";
    english.frame()->dialog()->showSettings();
    english.frame()->show();
    save(english.frame(), "main-window-en.png");
    savePictureList(english, englishPhotos, QStringLiteral("First swim of the summer"), "picture-list-en.png", save);
    smx::app::DstPathSelectDialog englishFolders(english.frame()->dialog(), QStringLiteral("Select the Input Folder"),
                                                 QStringLiteral("/usr/share/"), QString::fromStdString(programFolder));
    englishFolders.show();
    save(&englishFolders, "folder-selection-en.png");
    englishFolders.hide();
    english.frame()->hide();
    // The dialogs below look up their texts when they are built, so Japanese has to be back before
    // them.
    smx::app::setUiLanguage(smx::platform::Language::Japanese);
  }

  // This dialog is on the stack and has a parent. Declared after app, it is destroyed first; the
  // other way round the parent would delete an object it must not free.
  smx::app::DstPathSelectDialog folders(app.frame()->dialog(), QStringLiteral("入力元フォルダ選択"),
                                        QStringLiteral("/usr/share/"), QString::fromStdString(programFolder));
  folders.show();
  save(&folders, "folder-selection.png");

  // The dialog keeps a reference to this flag, so the flag is declared first and outlives it.
  bool cancel = false;
  smx::app::ProgressDialog progress(app.frame()->dialog(), cancel);
  progress.setCaption("DVDｲﾒｰｼﾞ作成中");
  progress.show();
  // 27 of 60 is 45 percent, which leaves both the filled and the empty part of the bar visible.
  progress.drawProgress(27, 60, smx::kProgressBlue);
  save(&progress, "progress.png");

  smx::app::AboutDialog about(app.frame()->dialog());
  about.show();
  save(&about, "about.png");

  // The file name is appended without a separator, so programFolder has to end with one.
  smx::app::LogoDialog logo(nullptr, programFolder + "LOGO.BMP", 100000);
  logo.show();
  save(&logo, "logo.png");
  return 0;
}
