// The desktop program under QtTest with the offscreen platform.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include "app/about_dialog.h"
#include "app/dialog_controls.h"
#include "app/folder_dialog.h"
#include "app/frame_window.h"
#include "app/main_dialog.h"
#include "app/progress_dialog.h"
#include "app/ui_common.h"
#include "job/settings_file.h"
#include "platform/platform.h"
#include "tests/test_support.h"

using namespace smx;
using namespace smx::app;

namespace {

// Answers every message box that comes up: records its caption and text,
// then presses Yes (or No) where it asks, OK elsewhere.
class BoxAnswerer : public QObject {
 public:
  QStringList captions, texts;
  bool yes = true;
  std::function<void()> duringRun;  // called once while a progress window is up
  BoxAnswerer() {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start();
  }

 private:
  void poll() {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      captions << box->windowTitle();
      texts << box->text();
      QAbstractButton* b = box->button(yes ? QMessageBox::Yes : QMessageBox::No);
      if (!b) b = box->button(QMessageBox::Ok);
      b->click();
    }
  }
  QTimer timer_;
};

struct App {
  test::TempDir dir;
  TMyApp app{dir / "stillmux"};
  App() { app.initMainWindow(0); }
  MyDialog* dialog() { return app.frame()->dialog(); }
  template <typename T>
  T* control(int id) { return qobject_cast<T*>(dialog()->control(id)); }
};

}  // namespace

class AppTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { initApplication(); }

  // Every combo item shows the value it stores (seconds are half units), and
  // index and value map back and forth; the dialog selects that item.
  void comboItemsShowTheValuesTheyStore() {
    App a;
    for (SettingCombo c : {SettingCombo::DisplayUnits, SettingCombo::Overscan, SettingCombo::Brightness,
                           SettingCombo::Contrast, SettingCombo::Saturation}) {
      const std::vector<std::string> items = comboItems(c);
      auto* box = a.control<QComboBox>(comboMapping(c).controlId);
      QVERIFY(box);
      QCOMPARE(box->count(), static_cast<int>(items.size()));
      for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const int value = comboValueOfIndex(c, i);
        QCOMPARE(comboIndexOfValue(c, value), i);
        const double shown = std::strtod(items[static_cast<std::size_t>(i)].c_str(), nullptr);
        QCOMPARE(shown, c == SettingCombo::DisplayUnits ? value / 2.0 : static_cast<double>(value));
        QCOMPARE(box->itemText(i), QString::fromStdString(items[static_cast<std::size_t>(i)]));
      }
    }
  }

  void setUpRepairsAndShowsTheSettings() {
    test::TempDir dir;
    JobSettings s;
    setStartupDefaults(s, dir.path());
    s.displayUnits = 200;
    s.quality = 7;
    s.aspectCode = 3;
    s.brightness = -5;
    s.inputFolderText = "/photos";
    saveSettings(s, dir / "stillmux.DAT", dir.path());
    TMyApp app(dir / "stillmux");
    app.initMainWindow(0);
    MyDialog* d = app.frame()->dialog();
    QCOMPARE(qobject_cast<QComboBox*>(d->control(124))->currentText(), QString(" 2.0"));
    QVERIFY(qobject_cast<QRadioButton*>(d->control(116))->isChecked());
    QVERIFY(qobject_cast<QRadioButton*>(d->control(123))->isChecked());
    QCOMPARE(qobject_cast<QComboBox*>(d->control(127))->currentText(), QString(" -5"));
    QCOMPARE(qobject_cast<QLineEdit*>(d->control(113))->text(), QString("/photos"));
    QCOMPARE(app.state().settings.displayUnits, 4);
    QCOMPARE(app.state().settings.quality, 2);
    QVERIFY(!qobject_cast<QCheckBox*>(d->control(132))->isEnabled());
    QCOMPARE(app.frame()->windowTitle(), QString("Stillmux Ver 1.20  (Orvane)"));
  }

  // The TV system comes from stillmux.ini, shows as the NTSC/PAL pair on the
  // aspect row, and goes back to the file when the program closes.
  void tvSystemRadioButtonsKeepTheIniSetting() {
    test::TempDir dir;
    test::writeFile(dir / "stillmux.ini", std::string("[stillmux]\ntv=pal\n"));
    {
      TMyApp app(dir / "stillmux");
      app.initMainWindow(0);
      MyDialog* d = app.frame()->dialog();
      auto* ntsc = qobject_cast<QRadioButton*>(d->control(kIdTvNtsc));
      auto* pal = qobject_cast<QRadioButton*>(d->control(kIdTvPal));
      QVERIFY(ntsc && pal);
      QVERIFY(pal->isChecked() && !ntsc->isChecked());
      QCOMPARE(pal->geometry().top(), qobject_cast<QRadioButton*>(d->control(kIdAspect4x3))->geometry().top());
      ntsc->click();
      QVERIFY(app.frame()->close());
    }
    QVERIFY(test::readText(dir / "stillmux.ini").find("tv=ntsc\n") != std::string::npos);
  }

  void subFolderSwitchAndDefaults() {
    App a;
    auto* sub = a.control<QCheckBox>(131);
    auto* perFolder = a.control<QCheckBox>(132);
    sub->click();
    QVERIFY(perFolder->isEnabled());
    perFolder->click();
    sub->click();
    QVERIFY(!perFolder->isEnabled());
    QVERIFY(perFolder->isChecked());  // the check mark stays
    sub->click();
    QVERIFY(perFolder->isEnabled() && perFolder->isChecked());
    QCOMPARE(a.app.state().settings.subFolders, 1);

    a.control<QLineEdit>(113)->setText("/typed/in");
    a.control<QLineEdit>(114)->setText("/typed/out");
    a.control<QComboBox>(124)->setCurrentIndex(10);
    a.control<QRadioButton>(118)->click();
    a.control<QCheckBox>(126)->click();
    a.control<QPushButton>(130)->click();
    QCOMPARE(a.control<QLineEdit>(113)->text(), QString("/typed/in"));
    QCOMPARE(a.control<QLineEdit>(114)->text(), QString("/typed/out"));
    QCOMPARE(a.control<QComboBox>(124)->currentIndex(), 3);
    QVERIFY(a.control<QRadioButton>(116)->isChecked());
    QVERIFY(a.control<QCheckBox>(126)->isChecked());
    QVERIFY(!perFolder->isEnabled() && !sub->isChecked());
  }

  void commandsAreIgnoredDuringARunExceptHelp() {
    App a;
    int helps = 0;
    a.dialog()->openHelp = [&](const QString& path) {
      ++helps;
      QVERIFY(path.endsWith("README.HTM"));
    };
    a.app.frame()->show();
    a.app.state().conversionActive = true;
    a.control<QComboBox>(124)->setCurrentIndex(9);
    a.dialog()->defaults();
    QCOMPARE(a.control<QComboBox>(124)->currentIndex(), 9);
    a.dialog()->browseInput();    // would block in a modal dialog if it opened
    a.dialog()->versionDialog();  // likewise
    a.dialog()->exitCommand();
    QVERIFY(a.app.frame()->isVisible());
    QVERIFY(!a.app.frame()->close());  // the close request is refused
    a.dialog()->help();
    QCOMPARE(helps, 1);
    a.control<QCheckBox>(131)->click();  // the sub-folder switch still works
    QCOMPARE(a.app.state().settings.subFolders, 1);
    a.app.state().conversionActive = false;
    QTest::keyClick(a.dialog()->control(113), Qt::Key_Escape);  // Esc is the Exit command
    QVERIFY(!a.app.frame()->isVisible());
  }

  void aRunFromTheDialogMakesTheImage() {
    App a;
    test::makeFolders(a.dir / "in");
    test::writeFile(a.dir / "in/a.bmp", test::bmp24(test::makeNaturalPicture(64, 48, 1)));
    test::writeJpeg(a.dir / "in/b.jpg", test::makeNaturalPicture(64, 48, 2));
    a.control<QLineEdit>(113)->setText(QString::fromStdString(a.dir / "in"));
    a.control<QLineEdit>(114)->setText(QString::fromStdString(a.dir / "dvd"));
    a.control<QComboBox>(124)->setCurrentIndex(0);
    BoxAnswerer boxes;
    a.control<QPushButton>(112)->click();
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.captions[0], QString("情報"));
    QVERIFY(boxes.texts[0].startsWith("正常終了しました."));
    QVERIFY(platform::fileExists(a.dir / "dvd/VIDEO_TS.IFO"));
    QVERIFY(a.dialog()->progress() == nullptr);
    // Again: the old files are found, the question answered No stops it.
    boxes.yes = false;
    a.control<QPushButton>(112)->click();
    QCOMPARE(boxes.texts.size(), 2);
    QCOMPARE(boxes.captions[1], QString("確認"));
    QVERIFY(platform::fileExists(a.dir / "dvd/VIDEO_TS.IFO"));
  }

  void theImageCheckBoxWritesTheImageBesideTheOutputFolder() {
    App a;
    test::makeFolders(a.dir / "Holiday");
    test::writeFile(a.dir / "Holiday/a.bmp", test::bmp24(test::makeNaturalPicture(64, 48, 1)));
    a.control<QLineEdit>(kIdInputFolder)->setText(QString::fromStdString(a.dir / "Holiday"));
    a.control<QLineEdit>(kIdOutputFolder)->setText(QString::fromStdString(a.dir / "dvd/"));
    QCheckBox* makeIso = a.control<QCheckBox>(kIdMakeIso);
    QVERIFY(makeIso);
    QCOMPARE(makeIso->text(), QString("ISOｲﾒｰｼﾞも作成する"));
    QVERIFY(!makeIso->isChecked());  // off by default
    makeIso->click();
    BoxAnswerer boxes;
    a.control<QPushButton>(kIdCreate)->click();
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.captions[0], QString("情報"));
    const std::string image = a.dir / "dvd.iso";
    QVERIFY2(boxes.texts[0].endsWith(QString::fromStdString("\nISOｲﾒｰｼﾞ：" + image)), qPrintable(boxes.texts[0]));
    QVERIFY(platform::fileExists(image));
    QVERIFY(platform::fileExists(a.dir / "dvd/VIDEO_TS.IFO"));
    // A second run asks before it replaces the image; No leaves everything.
    const long long size = platform::fileSize(image);
    boxes.yes = false;
    a.control<QPushButton>(kIdCreate)->click();
    QCOMPARE(boxes.texts.size(), 2);
    QCOMPARE(boxes.captions[1], QString("確認"));
    QVERIFY(boxes.texts[1].startsWith(QString::fromStdString(image + " は既に存在します.")));
    QCOMPARE(platform::fileSize(image), size);
    QVERIFY(platform::fileExists(a.dir / "dvd/VIDEO_TS.IFO"));
  }

  void closingTheProgressWindowStopsTheRun() {
    App a;
    test::makeFolders(a.dir / "in");
    for (int i = 0; i < 12; ++i) {
      test::writeFile(a.dir / ("in/" + std::to_string(i) + ".bmp"), test::bmp24(test::makeNaturalPicture(64, 48, i)));
    }
    a.control<QLineEdit>(113)->setText(QString::fromStdString(a.dir / "in"));
    a.control<QLineEdit>(114)->setText(QString::fromStdString(a.dir / "dvd"));
    a.control<QComboBox>(124)->setCurrentIndex(119);  // 60 s a picture: long enough to close it
    BoxAnswerer boxes;
    QTimer closer;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      // Once the first VOBU is in its file, as a user would see the bar move.
      if (ProgressDialog* p = a.dialog()->progress(); p && platform::fileSize(a.dir / "dvd/VTS_01_1.VOB") > 0) {
        QTest::keyClick(p, Qt::Key_Escape);
        closer.stop();
      }
    });
    closer.start();
    a.control<QPushButton>(112)->click();
    QCOMPARE(boxes.texts, QStringList{"処理を中止しました."});
    QCOMPARE(boxes.captions, QStringList{"情報"});
    QVERIFY(!platform::pathExists(a.dir / "dvd/VIDEO_TS.IFO"));
    QVERIFY(platform::fileSize(a.dir / "dvd/VTS_01_1.VOB") > 0);
  }

  void progressBarPixels() {
    bool cancel = false;
    ProgressDialog p(nullptr, cancel);
    QCOMPARE(p.size(), QSize(240, 60));
    QCOMPARE(p.barRect(), QRect(QPoint(15, 20), QPoint(224, 39)));
    auto filled = [&](QColor c) {
      int n = 0;
      for (int x = 16; x < 224; ++x) n += p.surface().pixelColor(x, 30) == c;
      return n;
    };
    p.drawProgress(1, 3, kProgressBlue);
    QCOMPARE(filled(Qt::blue), 69);
    QCOMPARE(filled(Qt::white), 208 - 69);
    p.drawProgress(1, 8, kProgressCyan);
    QCOMPARE(filled(Qt::cyan), 26);
    p.drawProgress(0, 8, kProgressBlue);
    QCOMPARE(filled(Qt::white), 208);
    p.drawProgress(8, 8, kProgressBlue);
    QCOMPARE(filled(Qt::blue), 208);
    for (QPoint border : {QPoint(15, 30), QPoint(224, 30), QPoint(100, 20), QPoint(100, 39)}) {
      QCOMPARE(p.surface().pixelColor(border), QColor(Qt::black));
    }
    QCOMPARE(p.surface().pixelColor(14, 30), QColor(192, 192, 192));
    QCOMPARE(ProgressDialog::filledWidth(208, 1, 3), 69);
    QTest::keyClick(&p, Qt::Key_Return);
    QVERIFY(cancel);
  }

  void folderSelection() {
    test::TempDir dir;
    test::makeFolders(dir / "PHOTOS/2010");
    test::makeFolders(dir / "PHOTOS/.hidden");
    DstPathSelectDialog d(nullptr, "入力元フォルダ選択", QString::fromStdString(dir / "PHOTOS"), "/");
    auto* path = d.findChild<QLabel*>("path");
    QCOMPARE(path->text(), QString::fromStdString(dir / "PHOTOS/"));
    QListWidget* folders = d.folderList();
    QStringList names;
    for (int i = 0; i < folders->count(); ++i) names << folders->item(i)->text();
    QCOMPARE(names, (QStringList{"..", ".hidden", "2010"}));
    QCOMPARE(folders->currentRow(), 0);  // selected without navigating
    QCOMPARE(path->text(), QString::fromStdString(dir / "PHOTOS/"));
    folders->setCurrentRow(2);  // enter 2010
    QCOMPARE(d.currentPath(), QString::fromStdString(dir / "PHOTOS/2010/"));
    QCOMPARE(folders->item(0)->text(), QString(".."));
    emit folders->itemClicked(folders->item(0));  // a click on the selected ".." goes up
    QCOMPARE(d.currentPath(), QString::fromStdString(dir / "PHOTOS/"));
    d.rootButton()->click();
    QCOMPARE(d.currentPath(), QString("/"));
    QVERIFY(d.folderList()->findItems("..", Qt::MatchExactly).isEmpty());

    // Names longer than 30 bytes make the list scroll sideways.
    d.refreshFolderView(QString::fromStdString(dir / "PHOTOS"));
    d.show();
    QCOMPARE(folders->horizontalScrollBar()->maximum(), 0);
    test::makeFolders(dir / ("PHOTOS/" + std::string(90, 'n')));
    d.refreshFolderView(QString::fromStdString(dir / "PHOTOS"));
    QCoreApplication::processEvents();
    QVERIFY(folders->horizontalScrollBar()->maximum() > 0);

    // A missing folder is shown with an empty list.
    d.refreshFolderView(QString::fromStdString(dir / "missing"));
    QCOMPARE(d.currentPath(), QString::fromStdString(dir / "missing/"));
    QCOMPARE(folders->count(), 0);
    // Select returns the shown path.
    QTimer::singleShot(0, &d, [&] { d.findChild<QPushButton*>()->click(); });
    QCOMPARE(d.exec(), int(QDialog::Accepted));
    QCOMPARE(d.selectedPath(), QString::fromStdString(dir / "missing/"));
  }

  void settingsSurviveARestart() {
    test::TempDir dir;
    {
      TMyApp app(dir / "stillmux");
      app.initMainWindow(0);
      MyDialog* d = app.frame()->dialog();
      qobject_cast<QLineEdit*>(d->control(113))->setText("/my/photos");
      qobject_cast<QComboBox*>(d->control(125))->setCurrentIndex(33);
      qobject_cast<QRadioButton*>(d->control(134))->click();
      qobject_cast<QCheckBox*>(d->control(133))->click();
      qobject_cast<QCheckBox*>(d->control(kIdAllFormats))->click();
      qobject_cast<QCheckBox*>(d->control(kIdSkipBad))->click();
      qobject_cast<QCheckBox*>(d->control(kIdMakeIso))->click();
      auto* playerSafe = qobject_cast<QCheckBox*>(d->control(kIdPlayerSafe));
      QVERIFY(playerSafe && !playerSafe->isChecked());  // off by default
      QCOMPARE(playerSafe->text(), QString::fromUtf8("ﾌﾟﾚｰﾔｰ互換ﾓｰﾄﾞ（全ﾘｰｼﾞｮﾝ・TV階調）"));
      playerSafe->click();
      test::writeFile(dir / "TMP_FILE.lst", std::string("x"));
      QVERIFY(app.frame()->close());
      QVERIFY(!platform::pathExists(dir / "TMP_FILE.lst"));
      // Saved in stillmux.ini; the 1119-byte file keeps its size.
      QVERIFY(test::readText(dir / "stillmux.ini").find("player_safe=1\n") != std::string::npos);
      QCOMPARE(platform::fileSize(dir / "stillmux.DAT"), 1119LL);
    }
    TMyApp again(dir / "stillmux");
    again.initMainWindow(0);
    MyDialog* d = again.frame()->dialog();
    QCOMPARE(qobject_cast<QLineEdit*>(d->control(113))->text(), QString("/my/photos"));
    QCOMPARE(qobject_cast<QComboBox*>(d->control(125))->currentIndex(), 33);
    QVERIFY(qobject_cast<QRadioButton*>(d->control(134))->isChecked());
    QVERIFY(qobject_cast<QCheckBox*>(d->control(133))->isChecked());
    QVERIFY(qobject_cast<QCheckBox*>(d->control(kIdMakeIso))->isChecked());
    QVERIFY(test::readText(dir / "stillmux.ini").find("\niso=1\n") != std::string::npos);
    QVERIFY(qobject_cast<QCheckBox*>(d->control(kIdPlayerSafe))->isChecked());
    QCOMPARE(again.state().settings.overscanPixels, 49);
    QVERIFY(qobject_cast<QCheckBox*>(d->control(kIdAllFormats))->isChecked());
    QVERIFY(qobject_cast<QCheckBox*>(d->control(kIdSkipBad))->isChecked());
    QCOMPARE(again.state().settings.allFormats, 1);
    QCOMPARE(again.state().settings.skipBad, 1);
    // The defaults button turns it off again.
    qobject_cast<QPushButton*>(d->control(130))->click();
    QVERIFY(!qobject_cast<QCheckBox*>(d->control(kIdPlayerSafe))->isChecked());
  }

  void menuCheckBoxGoesIntoTheSecondSettingsFile() {
    test::TempDir dir;
    {
      TMyApp app(dir / "stillmux");
      app.initMainWindow(0);
      auto* menu = qobject_cast<QCheckBox*>(app.frame()->dialog()->control(kIdMenu));
      QVERIFY(menu);
      QCOMPARE(menu->text(), QString::fromUtf8("ﾒﾆｭｰを作成する"));
      QVERIFY(!menu->isChecked());
      menu->click();
      QVERIFY(app.frame()->close());
    }
    QCOMPARE(test::readFile(dir / "stillmux.DAT").size(), std::size_t{1119});
    QVERIFY(test::readText(dir / "stillmux.ini").find("menu=1") != std::string::npos);
    TMyApp again(dir / "stillmux");
    again.initMainWindow(0);
    auto* menu = qobject_cast<QCheckBox*>(again.frame()->dialog()->control(kIdMenu));
    QVERIFY(menu->isChecked());
    QCOMPARE(again.state().settings.menu, 1);
    // The defaults button turns it off like every other choice.
    qobject_cast<QPushButton*>(again.frame()->dialog()->control(kIdDefaults))->click();
    QVERIFY(!menu->isChecked());
  }

  // The picture-format boxes sit in the input folder's group, in the row
  // below the sub-folder boxes and above the output folder's label.
  void pictureFormatBoxes() {
    App a;
    auto* all = a.control<QCheckBox>(kIdAllFormats);
    auto* skip = a.control<QCheckBox>(kIdSkipBad);
    QVERIFY(all && skip);
    QCOMPARE(all->text(), QString::fromUtf8("全ての画像形式（PNG/HEIC/WebP…）"));
    QCOMPARE(skip->text(), QString::fromUtf8("読めない画像は飛ばす"));
    QVERIFY(!all->isChecked() && !skip->isChecked());
    auto* sub = a.control<QCheckBox>(131);
    auto* output = a.control<QLineEdit>(114);
    QCOMPARE(all->x(), sub->x());
    QVERIFY(all->geometry().top() >= sub->geometry().bottom());
    QVERIFY(all->geometry().bottom() < output->geometry().top());
    QVERIFY(!all->geometry().intersects(skip->geometry()));
    for (QCheckBox* c : {all, skip}) QVERIFY(c->sizeHint().width() <= c->width());  // the whole text shows
    QVERIFY(skip->geometry().right() < a.dialog()->width());
    all->click();
    JobSettings s;
    a.dialog()->readControls(s);
    QCOMPARE(s.allFormats, 1);
    QCOMPARE(s.skipBad, 0);
  }

  // The music row below the output folder; the dialog grown by its height
  // and every control where the template puts it, those below the row moved
  // down by the row together.
  void musicRowBelowTheOutputFolder() {
    App a;
    const DialogUnits du(a.dialog()->font());
    QCOMPARE(a.dialog()->size(), QSize(du.x(300), du.y(261 + kMusicRowHeight)));
    struct Place {
      int id, x, y, w, h;
    };
    const Place places[] = {
        {kIdInputFolder, 15, 18, 220, 11},  {kIdBrowseInput, 240, 17, 50, 12},
        {kIdSubFolders, 20, 32, 120, 10},   {kIdOutputFolder, 15, 68, 220, 11},
        {kIdBrowseOutput, 240, 67, 50, 12}, {kIdMusicPath, 15, 94, 220, 11},
        {kIdBrowseMusic, 240, 93, 50, 12},  {kIdQualityHigh, 90, 109 + kMusicRowHeight, 60, 10},
        {kIdDisplayTime, 88, 145 + kMusicRowHeight, 35, 13},
        {kIdEndless, 230, 174 + kMusicRowHeight, 60, 10},
        {kIdSaturation, 240, 217 + kMusicRowHeight, 35, 13},
        {kIdCreate, 160, 244 + kMusicRowHeight, 70, 12}, {kIdExit, 240, 244 + kMusicRowHeight, 50, 12},
    };
    for (const Place& p : places) {
      QCOMPARE(a.dialog()->control(p.id)->geometry(), du.rect(p.x, p.y, p.w, p.h));
    }
    QLabel* row = nullptr;
    for (QLabel* l : a.dialog()->findChildren<QLabel*>()) {
      if (l->text() == QString::fromUtf8("《BGM》…音楽ﾌｧｲﾙ/ﾌｫﾙﾀﾞ（省略可）")) row = l;
    }
    QVERIFY(row);
    QCOMPARE(row->geometry().topLeft(), du.rect(5, 83, 0, 0).topLeft());
    QCOMPARE(a.control<QPushButton>(kIdBrowseMusic)->text(), QString::fromUtf8("参照..."));
    // Tab order: output, its browse button, the music row, then what is below.
    auto nextTabStop = [](QWidget* w) {
      do {
        w = w->nextInFocusChain();
      } while (w->focusPolicy() == Qt::NoFocus);
      return w;
    };
    QCOMPARE(nextTabStop(a.dialog()->control(kIdBrowseOutput)), a.dialog()->control(kIdMusicPath));
    QCOMPARE(nextTabStop(a.dialog()->control(kIdMusicPath)), a.dialog()->control(kIdBrowseMusic));
    QVERIFY(nextTabStop(a.dialog()->control(kIdBrowseMusic))->y() > a.dialog()->control(kIdBrowseMusic)->y());
  }

  // The row's path goes into the settings (and stillmux.ini), the browse
  // button fills it, the defaults button leaves it; a second path from the
  // file stays while the first is left unchanged.
  void musicPathIsASettingThatSurvivesARestart() {
    test::TempDir dir;
    {
      TMyApp app(dir / "stillmux");
      app.initMainWindow(0);
      MyDialog* d = app.frame()->dialog();
      QString asked;
      d->chooseMusic = [&](const QString& start) {
        asked = start;
        return QString("/music/song.flac");
      };
      qobject_cast<QLineEdit*>(d->control(kIdMusicPath))->setText("/music");
      qobject_cast<QPushButton*>(d->control(kIdBrowseMusic))->click();
      QCOMPARE(asked, QString("/music"));
      QCOMPARE(qobject_cast<QLineEdit*>(d->control(kIdMusicPath))->text(), QString("/music/song.flac"));
      qobject_cast<QPushButton*>(d->control(kIdDefaults))->click();
      QCOMPARE(qobject_cast<QLineEdit*>(d->control(kIdMusicPath))->text(), QString("/music/song.flac"));
      QVERIFY(app.frame()->close());
    }
    QVERIFY(test::readText(dir / "stillmux.ini").find("music=/music/song.flac\n") != std::string::npos);
    test::writeFile(dir / "stillmux.ini", std::string("[stillmux]\nmusic=/a/first.mp3\nmusic=/b/second folder\n"));
    {
      TMyApp app(dir / "stillmux");
      app.initMainWindow(0);
      MyDialog* d = app.frame()->dialog();
      QCOMPARE(qobject_cast<QLineEdit*>(d->control(kIdMusicPath))->text(), QString("/a/first.mp3"));
      QVERIFY(app.frame()->close());
      QCOMPARE(app.state().settings.musicPaths, (std::vector<std::string>{"/a/first.mp3", "/b/second folder"}));
    }
    {
      TMyApp app(dir / "stillmux");
      app.initMainWindow(0);
      MyDialog* d = app.frame()->dialog();
      qobject_cast<QLineEdit*>(d->control(kIdMusicPath))->setText("");
      QVERIFY(app.frame()->close());
      QVERIFY(app.state().settings.musicPaths.empty());
    }
  }

  // A run with a song that cannot be played stops before the old disc is
  // asked about, with the song's name in the message.
  void aDamagedSongStopsTheRunFromTheDialog() {
    App a;
    test::makeFolders(a.dir / "in");
    test::makeFolders(a.dir / "dvd");
    test::writeJpeg(a.dir / "in/b.jpg", test::makeNaturalPicture(64, 48, 2));
    test::writeFile(a.dir / "dvd/VTS_01_1.VOB", std::string("old disc"));
    test::writeFile(a.dir / "song.mp3", std::string("no sound in here"));
    a.control<QLineEdit>(kIdInputFolder)->setText(QString::fromStdString(a.dir / "in"));
    a.control<QLineEdit>(kIdOutputFolder)->setText(QString::fromStdString(a.dir / "dvd"));
    a.control<QLineEdit>(kIdMusicPath)->setText(QString::fromStdString(a.dir / "song.mp3"));
    BoxAnswerer boxes;
    a.control<QPushButton>(kIdCreate)->click();
    QCOMPARE(boxes.captions, QStringList{"エラー"});
    QCOMPARE(boxes.texts, QStringList{QString::fromStdString("音楽ファイルが開けません（形式が不明です）.\nファイル名：" +
                                                             a.dir / "song.mp3")});
    QCOMPARE(test::readText(a.dir / "dvd/VTS_01_1.VOB"), std::string("old disc"));
  }

  void logoAndStartUpTimes() {
    test::TempDir dir;
    // A 16-colour table: colours 0..15 from the file, pixels right after them.
    std::vector<uint8_t> bmp(54, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[18] = 320 & 255;
    bmp[19] = 320 >> 8;
    bmp[22] = 200;
    bmp[28] = 8;
    bmp[46] = 16;
    for (int i = 0; i < 16; ++i) bmp.insert(bmp.end(), {static_cast<uint8_t>(i), 0, static_cast<uint8_t>(255 - i), 0});
    for (int i = 0; i < 64000; ++i) bmp.push_back(static_cast<uint8_t>(i % 16));
    test::writeFile(dir / "LOGO.BMP", bmp);
    LogoPicture pic;
    loadLogo(dir / "LOGO.BMP", pic);
    QCOMPARE(pic.colours[3], 0xFC0003u);
    QCOMPARE(int(pic.pixels[5]), 5);
    QCOMPARE(pic.toImage().pixel(1, 199) & 0xFFFFFF, 0xFE0001u);  // bottom row first

    QElapsedTimer timer;
    timer.start();
    LogoDialog logo(nullptr, dir / "LOGO.BMP");
    logo.exec();
    const qint64 shown = timer.elapsed();
    // Qt's coarse timers may fire up to 5 % early; a loaded machine may make
    // it late. The logo is up for about two seconds, not for good.
    QVERIFY2(shown >= 1800 && shown < 10000, qPrintable(QString::number(shown)));
    // How long the main window takes to come up apart from the logo: a
    // figure for the record, not a timed assertion.
    timer.restart();
    TMyApp app(dir / "stillmux");
    app.initMainWindow(0);
    app.frame()->show();
    QCoreApplication::processEvents();
    qInfo("main window up in %lld ms", static_cast<long long>(timer.elapsed()));
    QVERIFY(app.frame()->isVisible());
  }
};

QTEST_MAIN(AppTest)
#include "app_test.moc"
