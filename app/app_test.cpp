// The desktop program under QtTest with the offscreen platform.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string_view>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QProgressBar>
#include <QScrollBar>
#include <QSemaphore>
#include <QThreadPool>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QtTest>
#include <QCryptographicHash>
#include <QUrl>
#include <unistd.h>

#include "app/about_dialog.h"
#include "app/dialog_controls.h"
#include "app/folder_dialog.h"
#include "app/frame_window.h"
#include "app/main_dialog.h"
#include "app/picture_list.h"
#include "app/picture_preview.h"
#include "app/progress_dialog.h"
#include "app/ui_common.h"
#include "job/input_list.h"
#include "job/production.h"
#include "job/settings_file.h"
#include "job/settings_table.h"
#include "job/slide_list.h"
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
  QList<QRect> frames;      // each box on the screen
  QList<QRect> okButtons;   // its OK (or Yes) button on the screen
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
      // Under a window manager the frame comes a moment after the window:
      // wait for it (half a second at most) to see the box as the user does.
      if (box->frameGeometry() == box->geometry() && QGuiApplication::platformName() == "xcb" && frameWaits_++ < 50) {
        return;
      }
      frameWaits_ = 0;
      captions << box->windowTitle();
      texts << box->text();
      frames << box->frameGeometry();
      QAbstractButton* b = box->button(yes ? QMessageBox::Yes : QMessageBox::No);
      if (!b) b = box->button(QMessageBox::Ok);
      okButtons << QRect(b->mapToGlobal(QPoint(0, 0)), b->size());
      b->click();
    }
  }
  QTimer timer_;
  int frameWaits_ = 0;
};

struct App {
  test::TempDir dir;
  TMyApp app;
  explicit App(platform::Language language = platform::Language::Japanese) : app(dir / "stillmux", language) {
    // The run's messages from the built catalog (the program's folder here is a temporary one).
    if (language != platform::Language::Japanese) {
      platform::loadCatalog(app.state().messages, platform::catalogPathFor(STILLMUX_BIN_DIR "/", language));
    }
    app.initMainWindow(0);
  }
  MyDialog* dialog() { return app.frame()->dialog(); }
  template <typename T>
  T* control(int id) { return qobject_cast<T*>(dialog()->control(id)); }
};

// The darkest grey level of an image's pixels right of x0.
int darkestRightOf(const QImage& image, int x0) {
  int darkest = 255;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = x0; x < image.width(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
  }
  return darkest;
}


// The pictures of a slide list by file name, title by title.
using TitleNames = std::vector<std::vector<std::string>>;
TitleNames namesOf(const SlideList& list) {
  TitleNames names;
  for (const SlideTitle& t : list.titles) {
    names.emplace_back();
    for (const SlidePicture& p : t.pictures) names.back().push_back(QFileInfo(QString::fromStdString(p.fullPath)).fileName().toStdString());
  }
  return names;
}
// The names as one line for a failure's message.
QByteArray namesText(const TitleNames& names) {
  QByteArray text;
  for (const auto& t : names) {
    text += '[';
    for (const std::string& n : t) text += QByteArray::fromStdString(n) + ' ';
    text += ']';
  }
  return text;
}
// The slide list a file holds, as the run reads it (empty when it cannot).
TitleNames namesInFile(const std::string& path) {
  SlideList list;
  SlideListProblem problem;
  if (!readSlideList(path, list, problem)) return {};
  return namesOf(list);
}

// Drags the rows of the given pictures onto list row `row` through the
// model's own drag and drop API, as the view does.
bool dragPictures(PictureListWindow* w, const std::vector<int>& pictures, int row) {
  QAbstractItemModel* model = w->list()->model();
  QModelIndexList indexes;
  for (int k : pictures) indexes << model->index(w->list()->row(w->pictureItem(k)), 0);
  std::unique_ptr<QMimeData> mime(model->mimeData(indexes));
  return mime && model->dropMimeData(mime.get(), Qt::MoveAction, row, 0, QModelIndex());
}

// Files and folders as a file manager drops them.
std::unique_ptr<QMimeData> filesDrop(const QStringList& paths) {
  auto mime = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
  mime->setUrls(urls);
  return mime;
}

// The picture list window of the dialog's settings as they stand.
PictureListWindow* openPictureList(App& a) {
  a.control<QPushButton>(kIdPictures)->click();
  auto* window = qobject_cast<PictureListWindow*>(a.dialog()->pictureList());
  if (window) window->waitForThumbnails();
  return window;
}

// Counts the paint events that reach progress windows.
class ProgressPaints : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && qobject_cast<ProgressDialog*>(o)) ++count;
    return false;
  }
};

// Whether a text holds anything but ASCII (a Japanese text left untranslated).
// A user guide's text as a reader sees it: no tags, entities decoded,
// white space collapsed.
QString guideText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  QString html = QString::fromUtf8(file.readAll());
  html.remove(QRegularExpression("<style[^>]*>.*</style>", QRegularExpression::DotMatchesEverythingOption));
  html.replace(QRegularExpression("<[^>]*>"), " ");
  html.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&nbsp;", " ").replace("&amp;", "&");
  return html.simplified();
}

// The names under which the main dialog shows its settings: every check box
// and radio button, and every label that names a row ("画像品質 ：",
// "Quality:") or a field ("《BGM》…", "Music: a file or folder"), cut before
// its colon or ellipsis.
QStringList settingNames(QWidget* dialog) {
  QStringList names;
  for (auto* b : dialog->findChildren<QAbstractButton*>()) {
    if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) names << b->text().remove('&');
  }
  for (auto* l : dialog->findChildren<QLabel*>()) {
    const QString text = l->text();
    const QRegularExpressionMatch m = QRegularExpression("^([^(（:：…]+)[:：…]").match(text);
    if (m.hasMatch() && !m.captured(1).trimmed().isEmpty()) names << m.captured(1).trimmed();
  }
  return names;
}

// A WAV file of `seconds` of a quiet 48 kHz stereo tone.
void writeWav(const std::string& path, double seconds) {
  const auto frames = static_cast<uint32_t>(seconds * 48000);
  std::vector<uint8_t> b;
  auto u32 = [&b](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&b](uint32_t v) {
    for (int i = 0; i < 2; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto tag = [&b](const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
  };
  tag("RIFF");
  u32(36 + frames * 4);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);
  u16(2);
  u32(48000);
  u32(48000 * 4);
  u16(4);
  u16(16);
  tag("data");
  u32(frames * 4);
  for (uint32_t k = 0; k < frames; ++k) {
    const auto v = static_cast<uint16_t>(static_cast<int16_t>(1000 * ((k / 50) % 2 ? 1 : -1)));
    u16(v);
    u16(v);
  }
  test::writeFile(path, b);
}

// The texts of a window that do not show whole: each label, check box and
// radio button narrower than it asks to be (or, wrapping, lower), each push
// button whose text is wider than the room its frame leaves, each combo box
// with an item wider than its field. One line each: the text, the room it
// has and the room it needs.
QStringList cutTexts(QWidget* window) {
  QStringList cut;
  auto note = [&cut](const QString& text, int has, int needs) {
    cut << QStringLiteral("\"%1\" %2 < %3").arg(text).arg(has).arg(needs);
  };
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window) || w->size().isEmpty()) continue;
    if (auto* l = qobject_cast<QLabel*>(w)) {
      if (l->text().isEmpty()) continue;
      if (l->wordWrap()) {
        if (l->heightForWidth(l->width()) > l->height()) note(l->text(), l->height(), l->heightForWidth(l->width()));
      } else if (l->sizeHint().width() > l->width()) {
        note(l->text(), l->width(), l->sizeHint().width());
      }
    } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
      if (w->sizeHint().width() > w->width()) note(static_cast<QAbstractButton*>(w)->text(), w->width(), w->sizeHint().width());
    } else if (auto* b = qobject_cast<QPushButton*>(w)) {
      QStyleOptionButton option;
      option.initFrom(b);
      option.text = b->text();
      const int room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b).width();
      const int text = b->fontMetrics().horizontalAdvance(QString(b->text()).remove('&'));
      if (text > room) note(b->text(), room, text);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      QStyleOptionComboBox option;
      option.initFrom(c);
      const int room = c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c).width();
      for (int i = 0; i < c->count(); ++i) {
        const int text = c->fontMetrics().horizontalAdvance(c->itemText(i));
        if (text > room) note(c->itemText(i), room, text);
      }
    }
  }
  return cut;
}

// A JPEG of a picture with an EXIF block: IFD0 with an ImageDescription
// (when description is given) and an Exif IFD with DateTimeOriginal (when
// taken is given, "YYYY:MM:DD hh:mm:ss").
void writeJpegWithExif(const std::string& path, const test::Rgb24& picture, const char* description, const char* taken) {
  test::writeJpeg(path, picture, 95);
  std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&tiff](std::size_t at, uint32_t v) {
    tiff[at] = static_cast<uint8_t>(v);
    tiff[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto u32 = [&](std::size_t at, uint32_t v) {
    u16(at, v & 0xFFFF);
    u16(at + 2, v >> 16);
  };
  const std::string text = description ? std::string(description) + '\0' : std::string();
  const uint32_t entries = (description ? 1 : 0) + (taken ? 1 : 0);
  const std::size_t ifd0 = 8, textAt = ifd0 + 2 + 12 * entries + 4, exifIfd = textAt + text.size();
  tiff.resize(exifIfd + (taken ? 2 + 12 + 4 + 20 : 0), 0);
  u16(ifd0, entries);
  std::size_t entry = ifd0 + 2;
  if (description) {
    u16(entry, 0x010E);  // ImageDescription, ASCII
    u16(entry + 2, 2);
    u32(entry + 4, static_cast<uint32_t>(text.size()));
    u32(entry + 8, static_cast<uint32_t>(textAt));
    std::copy(text.begin(), text.end(), tiff.begin() + static_cast<std::ptrdiff_t>(textAt));
    entry += 12;
  }
  if (taken) {
    u16(entry, 0x8769);  // the Exif IFD, LONG
    u16(entry + 2, 4);
    u32(entry + 4, 1);
    u32(entry + 8, static_cast<uint32_t>(exifIfd));
    u16(exifIfd, 1);
    u16(exifIfd + 2, 0x9003);  // DateTimeOriginal, ASCII of 20 bytes
    u16(exifIfd + 4, 2);
    u32(exifIfd + 6, 20);
    u32(exifIfd + 10, static_cast<uint32_t>(exifIfd + 18));
    std::copy(taken, taken + 19, tiff.begin() + static_cast<std::ptrdiff_t>(exifIfd + 18));
  }
  std::vector<uint8_t> block = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  block.insert(block.end(), tiff.begin(), tiff.end());
  block[2] = static_cast<uint8_t>((block.size() - 2) >> 8);
  block[3] = static_cast<uint8_t>((block.size() - 2) & 0xFF);
  std::vector<uint8_t> jpeg = test::readFile(path);
  jpeg.insert(jpeg.begin() + 2, block.begin(), block.end());
  test::writeFile(path, jpeg);
}

bool hasNonAscii(const QString& text) {
  for (QChar c : text) {
    if (c.unicode() >= 0x80) return true;
  }
  return false;
}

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
    s.quality = static_cast<Quality>(7);
    s.aspect = Aspect::Wide;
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
    QCOMPARE(app.state().settings.quality, Quality::High);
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
    // Again: the old files are found, the question answered No stops it
    // and says that nothing was changed.
    boxes.yes = false;
    a.control<QPushButton>(112)->click();
    QCOMPARE(boxes.texts.size(), 3);
    QCOMPARE(boxes.captions[1], QString("確認"));
    QCOMPARE(boxes.captions[2], QString("情報"));
    QCOMPARE(boxes.texts[2], QString("何も変更せずに終了しました."));
    QVERIFY(platform::fileExists(a.dir / "dvd/VIDEO_TS.IFO"));
  }

  // The run's final message names each sub-folder with pictures and counts
  // every picture the settings left out, naming the check boxes that take
  // them, in Japanese and in English.
  void theFinalMessageCountsEveryPictureNotTaken() {
    struct Case {
      platform::Language language;
      QString lines;
    } cases[] = {
        {platform::Language::Japanese,
         "\nサブフォルダ2個の画像3個は使われていません（ｻﾌﾞﾌｫﾙﾀﾞも対象にすると使われます）"
         "\n・運動会（画像2個）\n・遠足（画像1個）"
         "\n拡張子が.jpg以外のJPEGファイル1個は使われませんでした（例：b.jpeg）.「全ての画像形式」で取り込めます."
         "\n他の画像形式のファイル1個は使われませんでした（例：c.png）.「全ての画像形式」で取り込めます."},
        {platform::Language::English,
         "\nPictures in sub-folders not used: 3 (sub-folders: 2); \"Sub-folders (one level)\" takes them"
         "\n- 運動会 (pictures: 2)\n- 遠足 (pictures: 1)"
         "\nJPEG files named otherwise than .jpg not used: 1 (for example b.jpeg). \"All formats\" takes them."
         "\nFiles in other picture formats not used: 1 (for example c.png). \"All formats\" takes them."},
    };
    for (const Case& c : cases) {
      setUiLanguage(c.language);
      App a(c.language);
      for (const char* f : {"in/運動会", "in/遠足"}) test::makeFolders(a.dir / f);
      const test::Rgb24 photo = test::makeNaturalPicture(64, 48, 1);
      for (const char* f : {"in/a.jpg", "in/b.jpeg", "in/運動会/1.jpg", "in/運動会/2.JPEG"}) test::writeJpeg(a.dir / f, photo);
      for (const char* f : {"in/c.png", "in/遠足/3.bmp"}) test::writeFile(a.dir / f, test::bmp24(photo));
      a.control<QLineEdit>(113)->setText(QString::fromStdString(a.dir / "in"));
      a.control<QLineEdit>(114)->setText(QString::fromStdString(a.dir / "dvd"));
      a.control<QComboBox>(124)->setCurrentIndex(0);
      BoxAnswerer boxes;
      a.control<QPushButton>(112)->click();
      setUiLanguage(platform::Language::Japanese);
      QCOMPARE(boxes.texts.size(), 1);
      QVERIFY2(boxes.texts[0].endsWith(c.lines), qPrintable(boxes.texts[0]));
    }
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
    QCOMPARE(boxes.texts.size(), 3);
    QCOMPARE(boxes.captions[1], QString("確認"));
    QVERIFY(boxes.texts[1].startsWith(QString::fromStdString(image + " は既に存在します.")));
    QCOMPARE(boxes.texts[2], QString("何も変更せずに終了しました."));
    QCOMPARE(platform::fileSize(image), size);
    QVERIFY(platform::fileExists(a.dir / "dvd/VIDEO_TS.IFO"));
  }

  void theVideoCheckBoxWritesTheShowAsAnMp4File() {
    App a;
    test::makeFolders(a.dir / "Holiday");
    test::writeFile(a.dir / "Holiday/a.bmp", test::bmp24(test::makeNaturalPicture(64, 48, 1)));
    a.control<QLineEdit>(kIdInputFolder)->setText(QString::fromStdString(a.dir / "Holiday"));
    a.control<QLineEdit>(kIdOutputFolder)->setText(QString::fromStdString(a.dir / "dvd/"));
    QCheckBox* makeVideo = a.control<QCheckBox>(kIdMakeVideo);
    QVERIFY(makeVideo);
    QCOMPARE(makeVideo->text(), QString("動画ﾌｧｲﾙ(MP4)も作成する"));
    QVERIFY(!makeVideo->isChecked());  // off by default
    makeVideo->click();
    BoxAnswerer boxes;
    // Without a path the file goes beside the output folder.
    a.control<QPushButton>(kIdCreate)->click();
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.captions[0], QString("情報"));
    QVERIFY2(boxes.texts[0].endsWith(QString::fromStdString("\n動画ﾌｧｲﾙ：" + (a.dir / "dvd.mp4"))),
             qPrintable(boxes.texts[0]));
    QVERIFY(platform::fileExists(a.dir / "dvd.mp4"));
    // A path typed beside the box names the file.
    const std::string named = a.dir / "named.mp4";
    a.control<QLineEdit>(kIdVideoPath)->setText(QString::fromStdString(named));
    a.control<QPushButton>(kIdCreate)->click();
    QVERIFY(platform::fileExists(named));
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
    // The message says what the stop left behind: part of a disc.
    QCOMPARE(boxes.texts, QStringList{"処理を中止しました.\n出力先フォルダには作りかけの（使えない）ディスクが残っています：" +
                                      QString::fromStdString(a.dir / "dvd")});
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
    QTRY_COMPARE(d.currentPath(), QString::fromStdString(dir / "PHOTOS/2010/"));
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

  // A save of stillmux.ini that fails on exit is told in a warning naming
  // the file and why; the file found there is left as it was.
  void aFailedSaveOfTheSettingsIsReported() {
    struct Case {
      const char* name;
      std::function<void(const std::string& ini)> spoil;  // nullptr: a save that works
      const char* reason;
    };
    const Case cases[] = {
        {"writable", nullptr, nullptr},
        {"read-only file",
         [](const std::string& ini) {
           test::writeFile(ini, std::string("[stillmux]\n"));
           chmod(ini.c_str(), 0444);
         },
         "書き込みが許可されていません（読み取り専用のファイルかフォルダ）"},
        {"folder of its name", [](const std::string& ini) { test::makeFolders(ini); },
         "同じ名前のフォルダか特殊ファイルがあります"},
        {"link to nothing", [](const std::string& ini) { QVERIFY(symlink((ini + ".gone/x").c_str(), ini.c_str()) == 0); },
         "フォルダかリンク先がありません"},
    };
    for (const Case& c : cases) {
      test::TempDir dir;
      const std::string ini = dir / "stillmux.ini";
      TMyApp app(dir / "stillmux");
      app.initMainWindow(0);
      if (c.spoil) c.spoil(ini);
      QStringList reported;
      app.frame()->reportSaveFailure = [&](const QString& text) { reported << text; };
      QVERIFY(app.frame()->close());
      if (!c.reason) {
        QVERIFY2(reported.isEmpty(), c.name);
        QVERIFY(test::readText(ini).find("[stillmux]") != std::string::npos);
        continue;
      }
      QCOMPARE(reported.size(), 1);
      QCOMPARE(reported[0], QString::fromUtf8("設定を保存できませんでした.\nファイル名：%1\n理由：%2")
                                .arg(QString::fromStdString(ini), QString::fromUtf8(c.reason)));
    }
    // In English, from the catalog.
    setUiLanguage(platform::Language::English);
    QCOMPARE(MyFrameWindow::saveFailureText("/x/stillmux.ini", ENOSPC),
             QString("The settings could not be saved.\nFile: /x/stillmux.ini\nReason: the disk is full"));
    setUiLanguage(platform::Language::Japanese);
  }

  // Each control of the slide group and the music row's switches shows its
  // setting and writes it back, for every value the settings table knows
  // (a choice added to the table appears as an item), and is kept in
  // stillmux.ini across a restart.
  void newControlsMapToTheirSettingsBothWays() {
    struct Flag {
      int id;
      const char* setting;
      const char* text;
    };
    const Flag flags[] = {
        {kIdMusicLoop, "musicLoop", "ﾙｰﾌﾟ"},
        {kIdFitToMusic, "fitToMusic", "音楽に合わせる"},
        {kIdTitlePerDay, "titlePerDay", "撮影日毎にﾀｲﾄﾙ分割"},
        {kIdTitleCards, "titleCards", "ﾀｲﾄﾙｶｰﾄﾞ"},
        {kIdCaptionsOn, "captionsOn", "字幕を表示"},
        {kIdVideoOnly, "videoOnly", "動画のみ（DVDは作らない）"},
        {kIdMenuMusic, "menuMusic", "ﾒﾆｭｰ音楽"},
    };
    struct Choice {
      int id;
      const char* setting;
      std::vector<std::pair<const char*, const char*>> labels;  // choice name, item text
    };
    const Choice choices[] = {
        {kIdSort, "sort", {{"name", "名前順"}, {"date", "撮影日順"}}},
        {kIdCaptions, "captions", {{"off", "なし"}, {"burn", "焼き込み"}, {"subtitles", "字幕"}}},
        {kIdCaptionText, "captionText", {{"name", "ﾌｧｲﾙ名"}, {"date", "撮影日"}, {"description", "説明"}, {"none", "なし"}}},
        {kIdVideoSize, "videoLines", {{"1080", "1080"}, {"720", "720"}}},
    };
    struct Path {
      int id;
      const char* setting;
      const char* value;
    };
    const Path paths[] = {{kIdSlides, "slidesPath", "/photos/旅行 2025.slides"},
                          {kIdVideoPath, "videoPath", "/videos/show.mp4"},
                          {kIdMenuMusicFile, "menuMusicFile", "/music/メニュー 1.mp3"}};
    test::TempDir dir;
    std::string expectedIni;
    {
      TMyApp app(dir / "stillmux");
      app.initMainWindow(0);
      MyDialog* d = app.frame()->dialog();
      JobSettings& s = app.state().settings;
      for (const Flag& f : flags) {
        const SettingDef* def = settingNamed(f.setting);
        QVERIFY2(def, f.setting);
        auto* box = qobject_cast<QCheckBox*>(d->control(f.id));
        QVERIFY2(box, f.setting);
        QCOMPARE(box->text(), QString::fromUtf8(f.text));
        QVERIFY2(!box->isChecked(), f.setting);  // off by default
        for (const int v : {1, 0}) {
          def->field.set(s, v);
          d->showSettings();
          QCOMPARE(box->isChecked(), v == 1);
          box->setChecked(v == 0);
          JobSettings read = s;
          d->readControls(read);
          QCOMPARE(def->field.get(read), v == 0 ? 1 : 0);
        }
        def->field.set(s, 1);  // left on, in the settings as on the screen
        box->setChecked(true);
      }
      for (const Choice& c : choices) {
        const SettingDef* def = settingNamed(c.setting);
        QVERIFY2(def, c.setting);
        auto* box = qobject_cast<QComboBox*>(d->control(c.id));
        QVERIFY2(box, c.setting);
        QCOMPARE(box->count(), static_cast<int>(def->choices.size()));
        for (std::size_t k = 0; k < def->choices.size(); ++k) {
          const SettingChoice& choice = def->choices[k];
          def->field.set(s, choice.value);
          d->showSettings();
          QCOMPARE(box->currentIndex(), static_cast<int>(k));
          for (const auto& [name, text] : c.labels) {
            if (std::string_view(name) == choice.name) QCOMPARE(box->currentText(), QString::fromUtf8(text));
          }
          box->setCurrentIndex(static_cast<int>((k + 1) % def->choices.size()));
          JobSettings read = s;
          d->readControls(read);
          QCOMPARE(def->field.get(read), def->choices[(k + 1) % def->choices.size()].value);
        }
        // The last choice is left selected: not the default, so the file
        // must carry it.
        def->field.set(s, def->choices.back().value);
        box->setCurrentIndex(box->count() - 1);
      }
      for (const Path& p : paths) {
        auto* edit = qobject_cast<QLineEdit*>(d->control(p.id));
        QVERIFY2(edit, p.setting);
        edit->setText(QString::fromUtf8(p.value));
      }
      QVERIFY(app.frame()->close());
      // stillmux.ini holds every one of them under its key.
      for (const SettingDef& def : kSettingTable) {
        const bool shown = std::any_of(std::begin(flags), std::end(flags), [&](const Flag& f) { return def.name == std::string_view(f.setting); }) ||
                           std::any_of(std::begin(choices), std::end(choices), [&](const Choice& c) { return def.name == std::string_view(c.setting); }) ||
                           std::any_of(std::begin(paths), std::end(paths), [&](const Path& p) { return def.name == std::string_view(p.setting); });
        if (!shown) continue;
        QVERIFY2(def.iniKey, def.name);
        const std::string line = std::string("\n") + def.iniKey + "=" + settingValueText(def, app.state().settings) + "\n";
        QVERIFY2(test::readText(dir / "stillmux.ini").find(line) != std::string::npos, line.c_str());
      }
    }
    TMyApp again(dir / "stillmux");
    again.initMainWindow(0);
    MyDialog* d = again.frame()->dialog();
    for (const Flag& f : flags) QVERIFY2(qobject_cast<QCheckBox*>(d->control(f.id))->isChecked(), f.setting);
    for (const Choice& c : choices) {
      auto* box = qobject_cast<QComboBox*>(d->control(c.id));
      QCOMPARE(box->currentIndex(), box->count() - 1);
    }
    for (const Path& p : paths) QCOMPARE(qobject_cast<QLineEdit*>(d->control(p.id))->text(), QString::fromUtf8(p.value));
  }

  // The browse buttons fill their rows: the music row's menu a file or a
  // folder, the slide list's an open dialog, the video's a save dialog;
  // every new control is reached by Tab, in the order of the rows.
  void newBrowseButtonsAndTheTabOrder() {
    App a;
    MyDialog* d = a.dialog();
    QStringList asked;
    d->chooseMusicFolder = [&](const QString& start) {
      asked << "folder:" + start;
      return QString("/music/album");
    };
    d->chooseSlides = [&](const QString& start) {
      asked << "slides:" + start;
      return QString("/photos/show.slides");
    };
    d->chooseVideo = [&](const QString& start) {
      asked << "video:" + start;
      return QString("/videos/show.mp4");
    };
    a.control<QLineEdit>(kIdMusicPath)->setText("/music/one.mp3");
    a.control<QPushButton>(kIdBrowseMusic)->click();
    QCOMPARE(d->musicMenu()->actions().size(), 2);
    QCOMPARE(d->musicMenu()->actions().at(0)->text(), QString::fromUtf8("ﾌｧｲﾙ(&F)..."));
    QCOMPARE(d->musicMenu()->actions().at(1)->text(), QString::fromUtf8("ﾌｫﾙﾀﾞ(&O)..."));
    d->musicMenu()->actions().at(1)->trigger();
    d->musicMenu()->hide();
    a.control<QPushButton>(kIdBrowseSlides)->click();
    a.control<QPushButton>(kIdBrowseVideo)->click();
    QCOMPARE(asked, (QStringList{"folder:/music/one.mp3", "slides:", "video:"}));
    QCOMPARE(a.control<QLineEdit>(kIdMusicPath)->text(), QString("/music/album"));
    QCOMPARE(a.control<QLineEdit>(kIdSlides)->text(), QString("/photos/show.slides"));
    QCOMPARE(a.control<QLineEdit>(kIdVideoPath)->text(), QString("/videos/show.mp4"));
    JobSettings s = a.app.state().settings;
    d->readControls(s);
    QCOMPARE(s.musicPaths, std::vector<std::string>{"/music/album"});
    QCOMPARE(s.slidesPath, std::string("/photos/show.slides"));
    QCOMPARE(s.videoPath, std::string("/videos/show.mp4"));

    // The Tab order: the new controls in the order of their rows.
    QList<QWidget*> chain;
    QWidget* w = d->control(kIdInputFolder);
    for (int k = 0; k < 200 && !chain.contains(w); ++k) {
      if (w->focusPolicy() & Qt::TabFocus) chain << w;
      w = w->nextInFocusChain();
    }
    const int rows[] = {kIdMusicPath, kIdBrowseMusic, kIdMusicLoop, kIdFitToMusic, kIdMenuBackground,
                        kIdBrowseMenuBackground, kIdMenuMusic, kIdMenuMusicFile, kIdBrowseMenuMusic, kIdTransition, kIdSlides, kIdBrowseSlides, kIdSort,
                        kIdTitlePerDay, kIdTitleCards, kIdCaptions, kIdCaptionText, kIdCaptionsOn, kIdMakeVideo, kIdVideoPath,
                        kIdBrowseVideo, kIdVideoSize, kIdVideoOnly, kIdDefaults};
    int last = -1;
    for (const int id : rows) {
      const int at = static_cast<int>(chain.indexOf(d->control(id)));
      QVERIFY2(at > last, qPrintable(QString::number(id)));
      last = at;
    }
    // And no new control overlaps another.
    const QList<QWidget*> all = d->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (const int id : {kIdMusicLoop, kIdFitToMusic, kIdMusicLength, kIdMenuMusic, kIdMenuMusicFile, kIdBrowseMenuMusic, kIdSlides, kIdBrowseSlides, kIdSort, kIdTitlePerDay,
                         kIdTitleCards, kIdCaptions, kIdCaptionText, kIdCaptionsOn, kIdMakeVideo, kIdVideoPath, kIdBrowseVideo,
                         kIdVideoSize, kIdVideoOnly}) {
      for (QWidget* other : all) {
        if (other == d->control(id) || (qobject_cast<QFrame*>(other) && !qobject_cast<QLabel*>(other))) continue;
        if (!other->isVisibleTo(d)) continue;
        QVERIFY2(!d->control(id)->geometry().intersects(other->geometry()),
                 qPrintable(QString("%1 overlaps %2").arg(id).arg(other->metaObject()->className())));
      }
    }
  }

  // The menu music's box, its song and its browse button can be used only
  // while the menus are made; the button asks for a music file from the
  // song's path, and an empty path stays empty (the show's music).
  void theMenuMusicFollowsTheMenuBox() {
    App a;
    MyDialog* d = a.dialog();
    QWidget* const parts[] = {d->control(kIdMenuMusic), d->control(kIdMenuMusicFile), d->control(kIdBrowseMenuMusic)};
    auto* menu = a.control<QCheckBox>(kIdMenu);
    auto enabled = [&](bool on) {
      for (QWidget* w : parts) {
        if (w->isEnabled() != on) return false;
      }
      return true;
    };
    // As the settings show them: from the settings, then by a click.
    struct Case {
      bool menu, menuMusic;
      const char* file;
    };
    const Case cases[] = {{false, false, ""}, {true, false, ""}, {true, true, ""}, {false, true, "/music/a.mp3"},
                          {true, true, "/music/メニュー.flac"}};
    for (const Case& c : cases) {
      JobSettings& s = a.app.state().settings;
      s.menu = c.menu;
      s.menuMusic = c.menuMusic;
      s.menuMusicFile = c.file;
      d->showSettings();
      QVERIFY(enabled(c.menu));
      QCOMPARE(a.control<QCheckBox>(kIdMenuMusic)->isChecked(), c.menuMusic);
      QCOMPARE(a.control<QLineEdit>(kIdMenuMusicFile)->text(), QString::fromUtf8(c.file));
      menu->click();
      QCOMPARE(menu->isChecked(), !c.menu);
      QVERIFY(enabled(!c.menu));
      // The controls keep what they hold while they are disabled.
      JobSettings read = s;
      d->readControls(read);
      QCOMPARE(read.menu, !c.menu);
      QCOMPARE(read.menuMusic, c.menuMusic);
      QCOMPARE(read.menuMusicFile, std::string(c.file));
    }
    // The browse button: a music file, from the song's path; cancelling
    // leaves the path as it was.
    QStringList asked;
    QString answer = "/music/loop.wav";
    d->chooseMusic = [&](const QString& start) {
      asked << start;
      return answer;
    };
    menu->setChecked(true);
    a.control<QLineEdit>(kIdMenuMusicFile)->setText("/music/old.mp3");
    a.control<QPushButton>(kIdBrowseMenuMusic)->click();
    QCOMPARE(a.control<QLineEdit>(kIdMenuMusicFile)->text(), QString("/music/loop.wav"));
    answer.clear();
    a.control<QPushButton>(kIdBrowseMenuMusic)->click();
    QCOMPARE(a.control<QLineEdit>(kIdMenuMusicFile)->text(), QString("/music/loop.wav"));
    QCOMPARE(asked, (QStringList{"/music/old.mp3", "/music/loop.wav"}));
    QVERIFY(a.control<QLineEdit>(kIdMusicPath)->text().isEmpty());  // the show's music is left alone
    // The default settings clear the box, keep the path and follow the
    // menu box, which they switch off.
    a.control<QCheckBox>(kIdMenuMusic)->setChecked(true);
    d->defaults();
    QVERIFY(!menu->isChecked());
    QVERIFY(enabled(false));
    QVERIFY(!a.control<QCheckBox>(kIdMenuMusic)->isChecked());
    QCOMPARE(a.control<QLineEdit>(kIdMenuMusicFile)->text(), QString("/music/loop.wav"));
  }

  // The music row's line: the music's length against the show's, from the
  // music decoded whole and the pictures the run would take; it follows the
  // settings as they change.
  void theMusicLengthLineFollowsTheSettings() {
    App a;
    test::makeFolders(a.dir / "in");
    for (int k = 0; k < 3; ++k) {
      test::writeFile(a.dir / ("in/" + std::to_string(k) + ".bmp"), test::bmp24(test::makeNaturalPicture(32, 24, k)));
    }
    writeWav(a.dir / "song.wav", 7.2);
    writeWav(a.dir / "long.wav", 65.0);
    test::writeFile(a.dir / "broken.mp3", std::string("no sound in here"));
    MyDialog* d = a.dialog();
    QCOMPARE(d->lengthLine(), QString());  // no music, no line
    struct Case {
      const char* music;
      int displayIndex;  // 3: 2 s
      bool fit;
      const char* line;
    };
    const Case cases[] = {
        {"song.wav", 3, false, "音楽 0:08 / ｽﾗｲﾄﾞ 0:06"},
        {"song.wav", 9, false, "音楽 0:08 / ｽﾗｲﾄﾞ 0:15"},  // 5 s a picture
        {"song.wav", 3, true, "音楽 0:08 / ｽﾗｲﾄﾞ 0:08"},   // 2.5 s a picture: 7.5 s
        {"long.wav", 3, true, "音楽 1:05 / ｽﾗｲﾄﾞ 1:05"},   // 21.5 s a picture: 64.5 s
        {"broken.mp3", 3, false, "音楽 読めません / ｽﾗｲﾄﾞ 0:06"},
        {"", 3, false, ""},
    };
    a.control<QLineEdit>(kIdInputFolder)->setText(QString::fromStdString(a.dir / "in"));
    for (const Case& c : cases) {
      a.control<QLineEdit>(kIdMusicPath)->setText(*c.music ? QString::fromStdString(a.dir / c.music) : QString());
      a.control<QComboBox>(kIdDisplayTime)->setCurrentIndex(c.displayIndex);
      a.control<QCheckBox>(kIdFitToMusic)->setChecked(c.fit);
      d->waitForLengths();
      QCOMPARE(d->lengthLine(), QString::fromUtf8(c.line));
    }
    // A change of the controls alone brings the line up to date.
    a.control<QLineEdit>(kIdMusicPath)->setText(QString::fromStdString(a.dir / "song.wav"));
    QTRY_COMPARE(d->lengthLine(), QString::fromUtf8("音楽 0:08 / ｽﾗｲﾄﾞ 0:06"));
    a.control<QComboBox>(kIdDisplayTime)->setCurrentIndex(9);
    QTRY_COMPARE(d->lengthLine(), QString::fromUtf8("音楽 0:08 / ｽﾗｲﾄﾞ 0:15"));
    // Without an input folder the show's length is not known.
    a.control<QLineEdit>(kIdInputFolder)->setText(QString());
    QTRY_COMPARE(d->lengthLine(), QString::fromUtf8("音楽 0:08 / ｽﾗｲﾄﾞ -:--"));
  }

  // The pictures button is as wide as its text with the style's margins, in
  // both languages, and the heading beside it ends before it.
  void thePicturesButtonHasRoomForItsText() {
    for (const platform::Language language : {platform::Language::Japanese, platform::Language::English}) {
      setUiLanguage(language);
      App a(language);
      auto* b = a.control<QPushButton>(kIdPictures);
      const DialogUnits du(a.dialog()->font());
      const int text = b->fontMetrics().horizontalAdvance(b->text().remove('&'));
      QVERIFY2(b->width() - text >= 2 * du.x(4) - 1, qPrintable(b->text()));
      QCOMPARE(b->geometry().right(), a.dialog()->control(kIdBrowseInput)->geometry().right());
      for (QLabel* l : a.dialog()->findChildren<QLabel*>()) {
        if (l->geometry().intersects(b->geometry())) QFAIL(qPrintable(l->text()));
      }
    }
    setUiLanguage(platform::Language::Japanese);
  }

  // Every text of the main window, the picture list, the folder selection
  // and the about box shows whole, in both languages (and at 200 %: its own
  // ctest entry): no label, box or button is narrower than its text.
  void everyTextShowsWhole() {
    for (const platform::Language language : {platform::Language::Japanese, platform::Language::English}) {
      setUiLanguage(language);
      App a(language);
      a.app.frame()->show();
      QVERIFY(QTest::qWaitForWindowExposed(a.app.frame()));
      test::makeFolders(a.dir / "in");
      test::writeFile(a.dir / "in/a.bmp", test::bmp24(test::makeNaturalPicture(64, 48, 1)));
      a.control<QLineEdit>(kIdInputFolder)->setText(QString::fromStdString(a.dir / "in"));
      PictureListWindow* list = openPictureList(a);
      QVERIFY(list);
      list->selectPictures({0});
      list->waitForPreview();
      DstPathSelectDialog folders(a.dialog(), "?", "/", QString::fromStdString(a.app.state().programFolder));
      folders.show();
      AboutDialog about(a.dialog());
      about.show();
      for (QWidget* window : std::initializer_list<QWidget*>{a.dialog(), list, &folders, &about}) {
        const QStringList cut = cutTexts(window);
        QVERIFY2(cut.isEmpty(), qPrintable(window->metaObject()->className() + QStringLiteral(": ") + cut.join(", ")));
      }
    }
    setUiLanguage(platform::Language::Japanese);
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

  // The menu row: the heading and the photo background go into
  // stillmux.ini and come back from it.
  void menuHeadingAndPhotoBackground() {
    test::TempDir dir;
    {
      TMyApp app(dir / "stillmux");
      app.initMainWindow(0);
      auto* heading = qobject_cast<QLineEdit*>(app.frame()->dialog()->control(kIdMenuTitle));
      auto* photo = qobject_cast<QCheckBox*>(app.frame()->dialog()->control(kIdMenuPhoto));
      QVERIFY(heading && photo);
      QCOMPARE(photo->text(), QString::fromUtf8("写真の背景"));
      QVERIFY(heading->text().isEmpty() && !photo->isChecked());
      QVERIFY(photo->sizeHint().width() <= photo->width());  // the whole text shows
      heading->setText(QString::fromUtf8("夏の旅"));
      photo->click();
      auto* background = qobject_cast<QLineEdit*>(app.frame()->dialog()->control(kIdMenuBackground));
      QVERIFY(background && background->text().isEmpty());
      app.frame()->dialog()->choosePicture = [](const QString&) { return QStringLiteral("/photos/sky.jpg"); };
      qobject_cast<QPushButton*>(app.frame()->dialog()->control(kIdBrowseMenuBackground))->click();
      QCOMPARE(background->text(), QStringLiteral("/photos/sky.jpg"));
      QVERIFY(app.frame()->close());
    }
    const std::string ini = test::readText(dir / "stillmux.ini");
    QVERIFY(ini.find("menu_title=夏の旅\n") != std::string::npos);
    QVERIFY(ini.find("menu_style=photo\n") != std::string::npos);
    QVERIFY(ini.find("menu_background=/photos/sky.jpg\n") != std::string::npos);
    TMyApp again(dir / "stillmux");
    again.initMainWindow(0);
    QCOMPARE(qobject_cast<QLineEdit*>(again.frame()->dialog()->control(kIdMenuTitle))->text(), QString::fromUtf8("夏の旅"));
    QVERIFY(qobject_cast<QCheckBox*>(again.frame()->dialog()->control(kIdMenuPhoto))->isChecked());
    QCOMPARE(again.state().settings.menuStyle, MenuStyle::Photo);
    QCOMPARE(again.state().settings.menuBackground, std::string("/photos/sky.jpg"));
  }

  // The transition row: its texts, its choices into stillmux.ini and back
  // after a restart, and the defaults button turning them off.
  void transitionRowGoesIntoTheSecondSettingsFile() {
    test::TempDir dir;
    {
      TMyApp app(dir / "stillmux");
      app.initMainWindow(0);
      MyDialog* d = app.frame()->dialog();
      auto* kind = qobject_cast<QComboBox*>(d->control(kIdTransition));
      auto* seconds = qobject_cast<QComboBox*>(d->control(kIdTransitionSeconds));
      auto* motion = qobject_cast<QCheckBox*>(d->control(kIdMotion));
      QVERIFY(kind && seconds && motion);
      QStringList kinds;
      for (int i = 0; i < kind->count(); ++i) kinds << kind->itemText(i);
      QCOMPARE(kinds, QStringList({QString::fromUtf8("なし"), QString::fromUtf8("ｸﾛｽﾌｪｰﾄﾞ"), QString::fromUtf8("黒"),
                                   QString::fromUtf8("ﾜｲﾌﾟ")}));
      QCOMPARE(seconds->count(), 6);
      QCOMPARE(seconds->currentText(), QString(" 1.0"));
      QCOMPARE(motion->text(), QString::fromUtf8("ｽﾞｰﾑ・ﾊﾟﾝ"));
      QVERIFY(motion->sizeHint().width() <= motion->width());
      QCOMPARE(kind->currentIndex(), 0);
      kind->setCurrentIndex(3);
      seconds->setCurrentIndex(2);
      motion->click();
      QVERIFY(app.frame()->close());
    }
    const std::string ini = test::readText(dir / "stillmux.ini");
    for (const char* line : {"transition=wipe", "transition_seconds=1.5", "motion=pan-zoom"}) {
      QVERIFY2(ini.find(line) != std::string::npos, line);
    }
    TMyApp again(dir / "stillmux");
    again.initMainWindow(0);
    MyDialog* d = again.frame()->dialog();
    QCOMPARE(qobject_cast<QComboBox*>(d->control(kIdTransition))->currentIndex(), 3);
    QCOMPARE(qobject_cast<QComboBox*>(d->control(kIdTransitionSeconds))->currentText(), QString(" 1.5"));
    QVERIFY(qobject_cast<QCheckBox*>(d->control(kIdMotion))->isChecked());
    QVERIFY(again.state().settings.transition == Transition::Wipe);
    qobject_cast<QPushButton*>(d->control(kIdDefaults))->click();
    QCOMPARE(qobject_cast<QComboBox*>(d->control(kIdTransition))->currentIndex(), 0);
    QVERIFY(!qobject_cast<QCheckBox*>(d->control(kIdMotion))->isChecked());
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
    QCOMPARE(a.dialog()->size(),
             QSize(du.x(300), du.y(261 + kMusicRowHeight + kMenuRowHeight + kMotionRowHeight + kSlideGroupHeight)));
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
        // The menu rows below the endless switch, the transition row below
        // them, and below it the rest.
        {kIdMenuTitle, 70, 187 + kMusicRowHeight, 150, 11}, {kIdMenuPhoto, 230, 188 + kMusicRowHeight, 66, 10},
        {kIdMenuBackground, 70, 201 + kMusicRowHeight, 150, 11},
        {kIdBrowseMenuBackground, 230, 200 + kMusicRowHeight, 50, 12},
        {kIdTransition, 62, 187 + kMusicRowHeight + kMenuRowHeight, 60, 13},
        {kIdTransitionSeconds, 130, 187 + kMusicRowHeight + kMenuRowHeight, 35, 13},
        {kIdMotion, 230, 189 + kMusicRowHeight + kMenuRowHeight, 60, 10},
        {kIdSaturation, 240, 217 + kMusicRowHeight + kMenuRowHeight + kMotionRowHeight, 35, 13},
        {kIdCreate, 160, 244 + kMusicRowHeight + kMenuRowHeight + kMotionRowHeight + kSlideGroupHeight, 70, 12},
        {kIdExit, 240, 244 + kMusicRowHeight + kMenuRowHeight + kMotionRowHeight + kSlideGroupHeight, 50, 12},
    };
    for (const Place& p : places) {
      // A box whose text is wider than its place grows to the right, to
      // the width its text asks for ("高画質（通常）").
      QWidget* w = a.dialog()->control(p.id);
      QRect place = du.rect(p.x, p.y, p.w, p.h);
      if (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w)) place.setWidth(std::max(place.width(), w->sizeHint().width()));
      QCOMPARE(w->geometry(), place);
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
      // 参照 offers a file or a folder; the file's item asks for a file.
      qobject_cast<QPushButton*>(d->control(kIdBrowseMusic))->click();
      QVERIFY(d->musicMenu()->isVisible());
      d->musicMenu()->actions().at(0)->trigger();
      d->musicMenu()->hide();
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

  // The burn's box below the image's, its drive list beside it: filled from
  // the drive scan once the box is first checked, "(ﾄﾞﾗｲﾌﾞなし)" when it
  // finds none; a run burns onto the chosen drive; both are saved.
  void theBurnBoxListsTheDrivesAndBurnsTheDisc() {
    for (const platform::Language language : {platform::Language::Japanese, platform::Language::English}) {
      setUiLanguage(language);
      App a(language);
      auto* burn = a.control<QCheckBox>(kIdBurn);
      auto* drives = a.control<QComboBox>(kIdBurnDrive);
      auto* iso = a.control<QCheckBox>(kIdMakeIso);
      QVERIFY(burn && drives && iso);
      QCOMPARE(burn->text(), language == platform::Language::English ? QString("Burn a DVD") : QString("DVDに書き込む"));
      QVERIFY(!burn->isChecked());  // off by default
      QVERIFY(!drives->isEnabled());
      QVERIFY(burn->sizeHint().width() <= burn->width());  // the whole text shows
      QVERIFY(burn->geometry().top() > iso->geometry().bottom());
      QVERIFY(burn->geometry().right() < drives->geometry().left());
      QVERIFY(drives->geometry().right() < a.dialog()->width());
      QVERIFY(burn->geometry().bottom() < a.control<QLineEdit>(kIdMusicPath)->geometry().top());
      for (QLabel* l : a.dialog()->findChildren<QLabel*>()) {
        if (l->geometry().top() == burn->geometry().top()) {
          QVERIFY2(l->sizeHint().width() <= burn->x() - l->x(), qPrintable(l->text()));
        }
      }
      int scans = 0;
      a.dialog()->findDrives = [&scans] {
        ++scans;
        return std::vector<DriveInfo>{};
      };
      burn->click();
      burn->click();
      burn->click();
      QCOMPARE(scans, 1);
      QVERIFY(drives->isEnabled());
      QCOMPARE(drives->count(), 1);
      QCOMPARE(drives->itemText(0),
               language == platform::Language::English ? QString("(no drive)") : QString("(ﾄﾞﾗｲﾌﾞなし)"));
    }
    setUiLanguage(platform::Language::Japanese);

    test::TempDir dir;
    const std::string drive = "stdio:" + dir / "disc";
    {
      TMyApp app(dir / "stillmux");
      app.initMainWindow(0);
      MyDialog* d = app.frame()->dialog();
      d->findDrives = [&] {
        DriveInfo one;
        one.address = drive;
        one.profile = 0xffff;
        one.state = MediumState::Blank;
        return std::vector<DriveInfo>{one};
      };
      test::makeFolders(dir / "in");
      test::writeFile(dir / "in/a.bmp", test::bmp24(test::makeNaturalPicture(64, 48, 1)));
      qobject_cast<QLineEdit*>(d->control(kIdInputFolder))->setText(QString::fromStdString(dir / "in"));
      qobject_cast<QLineEdit*>(d->control(kIdOutputFolder))->setText(QString::fromStdString(dir / "dvd"));
      qobject_cast<QCheckBox*>(d->control(kIdBurn))->click();
      auto* drives = qobject_cast<QComboBox*>(d->control(kIdBurnDrive));
      QCOMPARE(drives->count(), 1);
      QCOMPARE(drives->currentText(), QString::fromStdString(drive));
      BoxAnswerer boxes;
      qobject_cast<QPushButton*>(d->control(kIdCreate))->click();
      QCOMPARE(boxes.texts.size(), 1);
      QVERIFY2(boxes.texts[0].endsWith(QString::fromUtf8("\n書き込みを確認しました")), qPrintable(boxes.texts[0]));
      QVERIFY(platform::fileSize(dir / "disc") > 0);
      QVERIFY(platform::fileExists(dir / "dvd/VIDEO_TS.IFO"));
      QVERIFY(app.frame()->close());
    }
    const std::string ini = test::readText(dir / "stillmux.ini");
    QVERIFY2(ini.find("\nburn=1\nburn_drive=" + drive + "\n") != std::string::npos, ini.c_str());
    // The next start shows the saved drive, scanned for again as the box is on.
    TMyApp again(dir / "stillmux");
    again.initMainWindow(0);
    MyDialog* d = again.frame()->dialog();
    QVERIFY(qobject_cast<QCheckBox*>(d->control(kIdBurn))->isChecked());
    QCOMPARE(qobject_cast<QComboBox*>(d->control(kIdBurnDrive))->currentText(), QString::fromStdString(drive));
    qobject_cast<QPushButton*>(d->control(kIdDefaults))->click();
    QVERIFY(!qobject_cast<QCheckBox*>(d->control(kIdBurn))->isChecked());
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

  void altHOpensTheHelpMenuAndTheButtonIsReachedByTab() {
    App a;
    int helps = 0;
    a.dialog()->openHelp = [&](const QString&) { ++helps; };
    a.app.frame()->show();
    a.app.frame()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(a.app.frame()));
    auto* helpMenu = a.app.frame()->findChild<QMenu*>("help-menu");
    QVERIFY(helpMenu);
    QTest::keyClick(a.dialog()->control(113), Qt::Key_H, Qt::AltModifier);
    QTRY_VERIFY(helpMenu->isVisible());
    QCOMPARE(helps, 0);
    helpMenu->close();
    // The button is the Tab stop after the defaults button; Enter and Space press it.
    a.dialog()->control(130)->setFocus();
    QTest::keyClick(a.dialog()->control(130), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), a.dialog()->control(121));
    QTest::keyClick(a.dialog()->control(121), Qt::Key_Return);
    QCOMPARE(helps, 1);
    QTest::keyClick(a.dialog()->control(121), Qt::Key_Space);
    QCOMPARE(helps, 2);
  }

  void messageBoxesAreCentredOnTheMainDialog() {
    App a;
    test::makeFolders(a.dir / "in");
    test::writeFile(a.dir / "in/a.bmp", test::bmp24(test::makeNaturalPicture(64, 48, 1)));
    a.control<QLineEdit>(113)->setText(QString::fromStdString(a.dir / "in"));
    a.control<QLineEdit>(114)->setText(QString::fromStdString(a.dir / "dvd"));
    a.control<QComboBox>(124)->setCurrentIndex(0);
    a.app.frame()->show();
    QVERIFY(QTest::qWaitForWindowExposed(a.app.frame()));
    QRect progressFrame;
    QTimer watcher;
    watcher.setInterval(1);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (ProgressDialog* p = a.dialog()->progress()) progressFrame = p->frameGeometry();
    });
    watcher.start();
    BoxAnswerer boxes;
    a.control<QPushButton>(112)->click();  // the final message
    a.control<QPushButton>(112)->click();  // the delete question, then the final message again
    QCOMPARE(boxes.texts.size(), 3);
    QVERIFY(!progressFrame.isNull());
    const QRect dialogOnScreen(a.dialog()->mapToGlobal(QPoint(0, 0)), a.dialog()->size());
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    for (int i = 0; i < boxes.frames.size(); ++i) {
      // Centred on the dialog as far as the screen allows: a dialog that
      // scrolls in its window (200 %) may reach past the screen's edge.
      QVERIFY(screen.contains(boxes.frames[i]));
      QRect centred(QPoint(0, 0), boxes.frames[i].size());
      centred.moveCenter(dialogOnScreen.center());
      centred.moveLeft(std::clamp(centred.left(), screen.left(), screen.right() + 1 - centred.width()));
      centred.moveTop(std::clamp(centred.top(), screen.top(), screen.bottom() + 1 - centred.height()));
      const QPoint offset = boxes.frames[i].center() - centred.center();
      QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QString("%1, %2: ").arg(offset.x()).arg(offset.y()) + boxes.texts[i]));
      // A late click on the progress window's close box (its caption's
      // right end) does not land on the box's button.
      const QPoint closeBox(progressFrame.right() - 12, progressFrame.top() + 4);
      QVERIFY(!boxes.okButtons[i].contains(closeBox));
    }
  }

  void enteringAFolderByMouseHighlightsTheNewCurrentRow() {
    test::TempDir dir;
    for (const char* sub : {"PHOTOS/2010/a", "PHOTOS/2010/b", "PHOTOS/2010/c", "PHOTOS/2011"}) test::makeFolders(dir / sub);
    DstPathSelectDialog d(nullptr, "入力元フォルダ選択", QString::fromStdString(dir / "PHOTOS"), "/");
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QListWidget* folders = d.folderList();
    QCOMPARE(folders->item(1)->text(), QString("2010"));
    QTest::mouseClick(folders->viewport(), Qt::LeftButton, {}, folders->visualItemRect(folders->item(1)).center());
    QTRY_COMPARE(d.currentPath(), QString::fromStdString(dir / "PHOTOS/2010/"));
    QCOMPARE(folders->currentItem()->text(), QString(".."));
    QCOMPARE(folders->selectedItems(), QList<QListWidgetItem*>{folders->currentItem()});
    // A click on a row of the new list goes on from there.
    QTest::mouseClick(folders->viewport(), Qt::LeftButton, {}, folders->visualItemRect(folders->item(2)).center());
    QTRY_COMPARE(d.currentPath(), QString::fromStdString(dir / "PHOTOS/2010/b/"));
    QCOMPARE(folders->selectedItems(), QList<QListWidgetItem*>{folders->currentItem()});
  }

  void aDisabledCheckBoxIsGrey() {
    App a;
    a.app.frame()->show();
    auto* perFolder = a.control<QCheckBox>(132);
    struct Case {
      bool enabled;
      bool darkText;
    };
    for (Case c : {Case{false, false}, Case{true, true}}) {
      perFolder->setEnabled(c.enabled);
      const QColor text = perFolder->palette().color(perFolder->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                                     QPalette::WindowText);
      QCOMPARE(text == QColor(Qt::black), c.darkText);
      // The label's pixels (right of the indicator) as drawn.
      const int darkest = darkestRightOf(perFolder->grab().toImage(), 24);
      QVERIFY2((darkest < 60) == c.darkText, qPrintable(QString::number(darkest)));
    }
  }

  void dropDownListsShowAboutFifteenItemsAndScroll() {
    App a;
    a.app.frame()->show();
    QVERIFY(QTest::qWaitForWindowExposed(a.app.frame()));
    for (int id : {124, 125, 127, 128, 129}) {
      auto* combo = a.control<QComboBox>(id);
      QVERIFY(combo->count() > 40);
      combo->showPopup();
      QWidget* popup = combo->view()->window();
      QTRY_VERIFY(popup->isVisible());
      const int row = combo->view()->sizeHintForRow(0);
      QVERIFY2(popup->height() >= 12 * row && popup->height() <= 17 * row,
               qPrintable(QString("%1: %2 px, rows of %3 px").arg(id).arg(popup->height()).arg(row)));
      QVERIFY(combo->view()->verticalScrollBar()->maximum() > 0);
      combo->hidePopup();
      QTRY_VERIFY(!popup->isVisible());
    }
  }

  void driveListShowsLongMountPointsWholeInTooltips() {
    test::TempDir dir;
    test::writeFile(dir / "mounts",
                    std::string("/dev/sda1 / ext4 rw 0 0\n"
                                "/dev/sdb1 /mnt/sandisk-extreme-pro-256 vfat rw 0 0\n"
                                "/dev/sdc1 /media/user/Photos\\0402026 exfat rw 0 0\n"));
    DstPathSelectDialog d(nullptr, "入力元フォルダ選択", "/", "/");
    d.setMountsFile(QString::fromStdString(dir / "mounts"));
    d.show();
    d.refreshFolderView("/");
    QListWidget* drives = d.driveList();
    QCOMPARE(drives->textElideMode(), Qt::ElideMiddle);
    for (const QString& point : {QString("/mnt/sandisk-extreme-pro-256"), QString("/media/user/Photos 2026")}) {
      const QList<QListWidgetItem*> found = drives->findItems(point, Qt::MatchExactly);
      QCOMPARE(found.size(), 1);
      QCOMPARE(found[0]->toolTip(), point);
      // Each row is cut to the list's width, never wider: the middle is elided.
      QVERIFY(drives->visualItemRect(found[0]).width() <= drives->viewport()->width());
    }
    QCOMPARE(drives->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(d.rootButton()->text().remove('&'), QString("/"));
  }

  void japaneseStandardButtonsAndEnglishTexts() {
    struct Case {
      platform::Language language;
      QString yes, no, create, helpMenu, progressTitle;
    };
    const Case cases[] = {
        {platform::Language::Japanese, "はい(&Y)", "いいえ(&N)", "DVDｲﾒｰｼﾞ作成(&G)", "ﾍﾙﾌﾟ(&H)", "進度表示"},
        {platform::Language::English, "&Yes", "&No", "&Generate DVD", "&Help", "Progress"},
    };
    for (const Case& c : cases) {
      setUiLanguage(c.language);
      QMessageBox box(QMessageBox::Question, "確認", "?", QMessageBox::Yes | QMessageBox::No);
      QCOMPARE(box.button(QMessageBox::Yes)->text(), c.yes);
      QCOMPARE(box.button(QMessageBox::No)->text(), c.no);
      App a(c.language);
      QCOMPARE(a.control<QPushButton>(112)->text(), c.create);
      QCOMPARE(a.app.frame()->findChild<QMenu*>("help-menu")->title(), c.helpMenu);
      QCOMPARE(a.app.frame()->windowTitle(), QString("Stillmux Ver 1.20  (Orvane)"));
      bool cancel = false;
      ProgressDialog progress(nullptr, cancel);
      QCOMPARE(progress.windowTitle(), c.progressTitle);
      if (c.language == platform::Language::English) {
        // Every label, button and menu of the main window has its English text.
        QStringList texts;
        for (auto* w : a.app.frame()->findChildren<QLabel*>()) texts << w->text();
        for (auto* w : a.app.frame()->findChildren<QAbstractButton*>()) texts << w->text();
        for (auto* m : a.app.frame()->findChildren<QMenu*>()) {
          texts << m->title();
          for (QAction* action : m->actions()) texts << action->text();
        }
        for (const QString& t : texts) QVERIFY2(!hasNonAscii(t), qPrintable(t));
        QString opened;
        a.dialog()->openHelp = [&](const QString& path) { opened = path; };
        a.dialog()->help();
        QVERIFY(opened.endsWith("/README_EN.HTM"));
      }
    }
    setUiLanguage(platform::Language::Japanese);
  }

  // Each setting the dialog offers is explained in the guide of its
  // language, under the name the dialog gives it.
  void everySettingOfTheDialogIsInBothGuides() {
    struct Case {
      platform::Language language;
      const char* guide;
    };
    for (const Case& c : {Case{platform::Language::English, "README_EN.HTM"}, Case{platform::Language::Japanese, "README.HTM"}}) {
      setUiLanguage(c.language);
      App a(c.language);
      const QString guide = guideText(QString(STILLMUX_BIN_DIR "/") + c.guide);
      QVERIFY2(guide.size() > 1000, c.guide);
      const QStringList names = settingNames(a.dialog());
      QVERIFY(names.size() > 20);
      QStringList missing;
      for (const QString& name : names) {
        if (!guide.contains(name, Qt::CaseInsensitive)) missing << name;
      }
      QVERIFY2(missing.isEmpty(), qPrintable(QString(c.guide) + " does not explain: " + missing.join(" | ")));
    }
    setUiLanguage(platform::Language::Japanese);
  }

  // A message box keeps each line of its text on one line where the screen
  // has room for it; on a screen too narrow for a line (a small screen, or
  // 200 %) the line wraps and every character still shows, a path that has
  // no place to break included, and the box's text stays the message's.
  void aLongMessageKeepsItsLinesWhole() {
    App a;
    a.app.frame()->show();
    const QString longName = "IMG_" + QString("0123456789").repeated(16) + ".JPG";
    const QStringList messages = {
        "入力元フォルダはフルパス（例：/home/user/INPUT）で指定してください.",
        "出力先フォルダに『*.VOB,*.IFO,*.BUP』が既に存在します.\nこれらをすべて削除してよいですか？",
        "設定を保存できませんでした.\nファイル名：/home/user/" + longName + "\n理由：書き込みが許可されていません",
    };
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    for (const QString& text : messages) {
      DialogMessageBox box(QMessageBox::Warning, "エラー", text, QMessageBox::Ok, a.dialog());
      box.show();
      QVERIFY(QTest::qWaitForWindowExposed(&box));
      QCOMPARE(box.text(), text);
      QLabel* label = box.findChild<QLabel*>("dialog-msgbox-text");
      if (!label) label = box.findChild<QLabel*>("qt_msgbox_label");
      QVERIFY(label->isVisible());
      QCOMPARE(QString(label->text()).remove(QChar(0x200B)), text);
      const QStringList lines = text.split('\n');
      int widest = 0;
      for (const QString& line : lines) widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
      const QString size = QStringLiteral("%1x%2, text %3 wide, screen %4 wide")
                               .arg(label->width()).arg(label->height()).arg(widest).arg(screen.width());
      if (widest + 160 <= screen.width()) {
        QVERIFY2(label->width() >= widest, qPrintable(size));
        // As many lines as the text has, not one more.
        QVERIFY2(label->height() < (int(lines.size()) + 1) * label->fontMetrics().lineSpacing(), qPrintable(size));
      } else {
        // Wrapped: no word wider than the label, no line below its foot,
        // the box on the screen.
        QVERIFY2(label->minimumSizeHint().width() <= label->width(), qPrintable(size));
        QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(size));
        QVERIFY2(label->height() >= (int(lines.size()) + 1) * label->fontMetrics().lineSpacing(), qPrintable(size));
        QVERIFY(screen.contains(box.frameGeometry()));
      }
      box.close();
    }
  }

  void theProgressWindowShowsItsEmptyBarAtOnce() {
    App a;
    a.app.frame()->show();
    ProgressPaints paints;
    qApp->installEventFilter(&paints);
    a.dialog()->openProgress("DVDｲﾒｰｼﾞ作成中");
    qApp->removeEventFilter(&paints);
    ProgressDialog* p = a.dialog()->progress();
    QVERIFY(p->isVisible());
    QVERIFY(paints.count > 0);  // painted before the first picture is done
    const QRect bar = p->barRect();
    QCOMPARE(p->surface().pixelColor(bar.left(), bar.center().y()), QColor(Qt::black));
    QCOMPARE(p->surface().pixelColor(bar.center()), QColor(Qt::white));
    QCOMPARE(p->surface().pixelColor(bar.left() - 1, bar.center().y()), QColor(192, 192, 192));
    a.dialog()->closeProgress();
  }

  void anInstalledProgramFindsItsGuidesInShare() {
    test::TempDir dir;
    test::makeFolders(dir / "prefix/bin");
    test::makeFolders(dir / "prefix/share/stillmux");
    for (platform::Language language : {platform::Language::Japanese, platform::Language::English}) {
      TMyApp app(dir / "prefix/bin/stillmux", language);
      app.initMainWindow(0);
      QString opened;
      app.frame()->dialog()->openHelp = [&](const QString& path) { opened = path; };
      app.frame()->dialog()->help();
      const char* guide = language == platform::Language::English ? "README_EN.HTM" : "README.HTM";
      QCOMPARE(opened, QString::fromStdString(dir / "prefix/bin/../share/stillmux/" + guide));
    }
  }

  void theLocaleVariablesChooseTheLanguageAtStart() {
    const QByteArray saved[] = {qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"), qgetenv("LANG"), qgetenv("LANGUAGE")};
    qunsetenv("LANGUAGE");
    struct Case {
      const char *lcAll, *lang;
      QString exitButton, yes;
    } cases[] = {
        {"", "en_US.UTF-8", "E&xit", "&Yes"},  // not generated on this machine: still English
        {"", "C", "終了(&X)", "はい(&Y)"},
        {"", "C.UTF-8", "終了(&X)", "はい(&Y)"},
        {"C", "en_US.UTF-8", "終了(&X)", "はい(&Y)"},
        {"", "fr_FR.UTF-8", "E&xit", "&Yes"},
    };
    for (const Case& c : cases) {
      qputenv("LC_ALL", c.lcAll);
      qunsetenv("LC_MESSAGES");
      qputenv("LANG", c.lang);
      const platform::Language language = startUiLanguage();
      App a(language);
      QCOMPARE(a.control<QPushButton>(2)->text(), c.exitButton);
      QMessageBox box(QMessageBox::Question, "?", "?", QMessageBox::Yes | QMessageBox::No);
      QCOMPARE(box.button(QMessageBox::Yes)->text(), c.yes);
    }
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
    for (int i = 0; i < 4; ++i) {
      if (saved[i].isNull()) {
        qunsetenv(names[i]);
      } else {
        qputenv(names[i], saved[i]);
      }
    }
    setUiLanguage(platform::Language::Japanese);
  }

  // A caption wider than the progress window widens it: the whole text
  // fits, the bar spans the new width; a short caption keeps the size.
  void progressWindowFitsItsCaption() {
    struct Case {
      const char* caption;
      platform::Language language;
    };
    const Case cases[] = {
        {"DVDｲﾒｰｼﾞ作成中", platform::Language::Japanese},
        {"DVDｲﾒｰｼﾞ作成中", platform::Language::English},
        {"ﾒﾆｭｰ作成中", platform::Language::English},
        {"ISOｲﾒｰｼﾞ検証中", platform::Language::English},
    };
    for (const Case& c : cases) {
      platform::MessageCatalog messages;
      if (c.language == platform::Language::English) {
        platform::loadCatalog(messages, platform::catalogPathFor(STILLMUX_BIN_DIR "/", c.language));
      }
      bool cancel = false;
      ProgressDialog plain(nullptr, cancel);
      ProgressDialog p(nullptr, cancel, &messages);
      p.setCaption(c.caption);
      QVERIFY2(p.width() >= ProgressDialog::widthForCaption(p.windowTitle()), c.caption);
      QVERIFY(p.width() >= plain.width());
      QCOMPARE(p.height(), plain.height());
      QCOMPARE(p.surface().size(), p.size());
      p.drawProgress(1, 1, kProgressBlue);
      QCOMPARE(p.surface().pixelColor(p.barRect().right() - 1, p.barRect().center().y()), QColor(Qt::blue));
    }
    bool cancel = false;
    ProgressDialog p(nullptr, cancel);
    const QSize before = p.size();
    p.setCaption("x");
    QCOMPARE(p.size(), before);
  }

  // Enter on a focused push button presses it, as Space does, and the
  // focused button looks different from the same button unfocused (the
  // default Exit button too).
  void focusedButtonsTakeEnterAndShowTheFocus() {
    App a;
    int closes = 0, helps = 0;
    a.dialog()->requestClose = [&] { ++closes; };
    a.dialog()->openHelp = [&](const QString&) { ++helps; };
    a.app.frame()->show();
    a.app.frame()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(a.app.frame()));
    for (int id : {kIdExit, kIdHelp, kIdDefaults}) {
      auto* b = a.control<QPushButton>(id);
      a.dialog()->control(kIdInputFolder)->setFocus();
      QTRY_VERIFY(!b->hasFocus());
      const QImage unfocused = b->grab().toImage();
      b->setFocus(Qt::TabFocusReason);
      QTRY_VERIFY(b->hasFocus());
      QVERIFY2(b->grab().toImage() != unfocused, qPrintable(b->text()));
      QSignalSpy clicks(b, &QPushButton::clicked);
      QTest::keyClick(b, Qt::Key_Return);
      QTest::keyClick(b, Qt::Key_Enter);
      QCOMPARE(clicks.count(), 2);
    }
    QCOMPARE(closes, 2);
    QCOMPARE(helps, 2);
  }

  // The TV system has a label of its own, on the aspect row, and no two
  // controls of that row overlap.
  void tvSystemHasItsOwnLabel() {
    App a;
    QLabel* tv = nullptr;
    for (QLabel* l : a.dialog()->findChildren<QLabel*>()) {
      if (l->text() == QString::fromUtf8("TV方式：")) tv = l;
    }
    QVERIFY2(tv, qPrintable([&] {
      QStringList all;
      for (QLabel* l : a.dialog()->findChildren<QLabel*>()) all << l->text();
      return all.join('|');
    }()));
    QWidget* ntsc = a.dialog()->control(kIdTvNtsc);
    QWidget* wide = a.dialog()->control(kIdAspect16x9);
    QVERIFY(tv->geometry().right() < ntsc->geometry().left());
    QVERIFY(wide->geometry().right() < tv->geometry().left());
    QList<QWidget*> row;
    for (QWidget* w : a.dialog()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!qobject_cast<QFrame*>(w) || qobject_cast<QLabel*>(w)) {
        if (w->geometry().center().y() == ntsc->geometry().center().y() || w == tv) row << w;
      }
    }
    QVERIFY(row.size() >= 6);  // the label, 4:3, 16:9, TV system, NTSC, PAL
    for (int i = 0; i < row.size(); ++i) {
      for (int j = i + 1; j < row.size(); ++j) QVERIFY(!row[i]->geometry().intersects(row[j]->geometry()));
    }
  }

  // The main window lies wholly inside the screen's free area; where the
  // dialog is taller than that (200 % on a 1920 × 1080 screen: its own
  // ctest entry), it scrolls and every control can be scrolled to.
  void mainWindowInsideTheScreen() {
    App a;
    a.app.frame()->show();
    QVERIFY(QTest::qWaitForWindowExposed(a.app.frame()));
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    QVERIFY2(screen.contains(a.app.frame()->frameGeometry()),
             qPrintable(QString("%1x%2+%3+%4 in %5x%6")
                            .arg(a.app.frame()->frameGeometry().width())
                            .arg(a.app.frame()->frameGeometry().height())
                            .arg(a.app.frame()->frameGeometry().x())
                            .arg(a.app.frame()->frameGeometry().y())
                            .arg(screen.width())
                            .arg(screen.height())));
    auto* scroll = a.app.frame()->findChild<QScrollArea*>("dialog-scroll");
    const DialogUnits du(a.dialog()->font());
    QCOMPARE(a.dialog()->size(),
             QSize(du.x(300), du.y(261 + kMusicRowHeight + kMenuRowHeight + kMotionRowHeight + kSlideGroupHeight)));
    if (a.app.frame()->sizeHint().height() > screen.height() || scroll) {
      QVERIFY(scroll);
      QCOMPARE(scroll->widget(), a.dialog());
      QWidget* exit = a.dialog()->control(kIdExit);
      scroll->ensureWidgetVisible(exit);
      const QRect shown(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
      QVERIFY(shown.contains(QRect(exit->mapToGlobal(QPoint(0, 0)), exit->size())));
    }
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2") QVERIFY(scroll);
  }

  // The picture list shows what the run takes: the same files in the same
  // order, cut into the same titles; each picture's thumbnail lands in the
  // shared cache under the MD5 of its URI with the URI and the time tags,
  // and a valid cached one is read instead of being made again.
  void thePictureListShowsWhatTheRunTakes() {
    App a;
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(a.dir / "cache"));
    test::makeFolders(a.dir / "in/運動会");
    test::makeFolders(a.dir / "in/遠足");
    test::writeJpeg(a.dir / "in/b.jpg", test::makeNaturalPicture(64, 48, 1));
    test::writeFile(a.dir / "in/a.bmp", test::bmp24(test::makeNaturalPicture(64, 48, 2)));
    test::writeJpeg(a.dir / "in/運動会/2.jpg", test::makeNaturalPicture(64, 48, 3));
    QImage png(40, 30, QImage::Format_RGB888);
    png.fill(QColor(20, 200, 40));
    QVERIFY(png.save(QString::fromStdString(a.dir / "in/運動会/1.png")));
    test::writeFile(a.dir / "in/遠足/9.bmp", test::bmp24(test::makeNaturalPicture(64, 48, 4)));
    a.control<QLineEdit>(kIdInputFolder)->setText(QString::fromStdString(a.dir / "in"));
    a.control<QLineEdit>(kIdOutputFolder)->setText(QString::fromStdString(a.dir / "dvd"));
    a.control<QComboBox>(kIdDisplayTime)->setCurrentIndex(0);
    for (int id : {kIdSubFolders, kIdTitlePerSubFolder, kIdAllFormats}) {
      auto* box = a.control<QCheckBox>(id);
      if (!box->isChecked()) box->click();
    }
    QCOMPARE(a.control<QPushButton>(kIdPictures)->text(), QString::fromUtf8("画像一覧(&L)..."));
    a.control<QPushButton>(kIdPictures)->click();
    auto* window = qobject_cast<PictureListWindow*>(a.dialog()->pictureList());
    QVERIFY(window);
    window->waitForThumbnails();
    const PictureListing& listing = window->listing();
    QCOMPARE(static_cast<int>(listing.pictures.size()), 5);
    QCOMPARE(static_cast<int>(listing.titleNames.size()), 3);
    QVERIFY(window->summary()->text().contains(QString::fromUtf8("画像 5 枚・タイトル 3 個")));
    // The rows: each title's name, then its pictures numbered in play order.
    int row = 0, title = -1;
    for (std::size_t k = 0; k < listing.pictures.size(); ++k) {
      if (listing.pictures[k].title != title) {
        title = listing.pictures[k].title;
        QCOMPARE(window->list()->item(row++)->text(),
                 QString::fromStdString(listing.titleNames[static_cast<std::size_t>(title)]));
      }
      const QString name = QFileInfo(QString::fromStdString(listing.pictures[k].path)).fileName();
      QCOMPARE(window->list()->item(row++)->text(), QString("%1  %2  0.5 秒").arg(k + 1).arg(name));
    }
    QCOMPARE(row, window->list()->count());
    // The run: its picture list and its title count.
    BoxAnswerer boxes;
    a.control<QPushButton>(kIdCreate)->click();
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts[0].contains(QString::fromUtf8("ﾀｲﾄﾙ数=3，静止画ﾌｧｲﾙ数=5")), qPrintable(boxes.texts[0]));
    std::FILE* runList = std::fopen((a.app.state().ownFolder + kPictureListName).c_str(), "r");
    QVERIFY(runList);
    bool endLine = false;
    const std::vector<std::string> taken = readPictureList(runList, endLine);
    std::fclose(runList);
    QCOMPARE(taken.size(), listing.pictures.size());
    for (std::size_t k = 0; k < taken.size(); ++k) QCOMPARE(listing.pictures[k].path, taken[k]);
    // The cache: every picture's thumbnail, named and tagged as the standard says.
    for (const ListedPicture& p : listing.pictures) {
      const QString uri = QString::fromLatin1(QUrl::fromLocalFile(QString::fromStdString(p.path)).toEncoded());
      QVERIFY(uri.startsWith("file:///"));
      const QString file = QString::fromStdString(a.dir / "cache/thumbnails/large/") +
                           QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex() + ".png";
      QImage kept(file);
      QVERIFY2(!kept.isNull(), qPrintable(file));
      QCOMPARE(kept.text("Thumb::URI"), uri);
      QCOMPARE(kept.text("Thumb::MTime"),
               QString::number(QFileInfo(QString::fromStdString(p.path)).lastModified().toSecsSinceEpoch()));
      QVERIFY(kept.width() <= 256 && kept.height() <= 256 && kept.width() > 0);
    }
    // A valid cached thumbnail is used as it is; a stale one is made again.
    const std::string first = listing.pictures[0].path;
    const QString cached = QString::fromStdString(thumbnailPathFor(first));
    QImage marker(8, 8, QImage::Format_RGB888);
    marker.fill(Qt::red);
    marker.setText("Thumb::URI", QImage(cached).text("Thumb::URI"));
    marker.setText("Thumb::MTime", QImage(cached).text("Thumb::MTime"));
    QVERIFY(marker.save(cached));
    QCOMPARE(thumbnailFor(first, JpegConverter{}).size(), QSize(8, 8));
    marker.setText("Thumb::MTime", "1");
    QVERIFY(marker.save(cached));
    QVERIFY(thumbnailFor(first, JpegConverter{}).size() != QSize(8, 8));
    window->close();
    if (savedCache.isNull()) {
      qunsetenv("XDG_CACHE_HOME");
    } else {
      qputenv("XDG_CACHE_HOME", savedCache);
    }
  }

  // The picture list window reads the show on a worker thread: it stands at
  // once and says it is reading, takes no change before the show is read,
  // and may be closed meanwhile; then it shows the pictures (or why there
  // are none). The reads are held back here
  // by a task ahead of them.
  void thePictureListReadsOffTheGuiThread() {
    App a;
    test::makeFolders(a.dir / "in");
    test::makeFolders(a.dir / "empty");
    test::writeFile(a.dir / "in/c.bmp", test::bmp24(test::makeNaturalPicture(64, 48, 1)));
    test::writeFile(a.dir / "in/a.bmp", test::bmp24(test::makeNaturalPicture(64, 48, 2)));
    test::writeFile(a.dir / "in/d.bmp", test::bmp24(test::makeNaturalPicture(64, 48, 3)));
    QThreadPool* pool = &a.dialog()->listReaders();
    QSemaphore hold;
    pool->start([&hold] { hold.acquire(); });
    struct Case {
      std::string folder;
      QStringList rows;
      QString summary;
    };
    const Case cases[] = {
        {"empty", {}, "JPEG/BMPファイルがありません."},
        {"in", {"a.bmp", "c.bmp", "d.bmp"}, "画像 3 枚・タイトル 1 個"},
    };
    for (const Case& c : cases) {
      a.control<QLineEdit>(kIdInputFolder)->setText(QString::fromStdString(a.dir / c.folder));
      // A window closed while it reads; then the one that stays.
      QPointer<PictureListWindow> closed;
      for (int open = 0; open < 2; ++open) {
        a.control<QPushButton>(kIdPictures)->click();
        auto* w = qobject_cast<PictureListWindow*>(a.dialog()->pictureList());
        QVERIFY(w);
        QCoreApplication::processEvents();
        QVERIFY(w->isVisible());
        QVERIFY(!w->listIsRead());
        QCOMPARE(w->summary()->text(), QString::fromUtf8("画像を読み込んでいます…"));
        QVERIFY(w->findChild<QProgressBar*>("reading")->isVisibleTo(w));
        QCOMPARE(w->list()->count(), 0);
        const auto drop = filesDrop({QString::fromStdString(a.dir / "in/a.bmp")});
        QVERIFY(!w->dropAt(drop.get(), SlideSpot{}));
        QVERIFY(!w->undoStack()->canUndo());
        if (open == 0) {
          closed = w;
          w->close();
          QTRY_VERIFY(!closed);
        }
      }
      auto* w = qobject_cast<PictureListWindow*>(a.dialog()->pictureList());
      hold.release();
      w->waitForThumbnails();
      pool->start([&hold] { hold.acquire(); });  // the next case's windows wait again
      QVERIFY(!w->findChild<QProgressBar*>("reading")->isVisibleTo(w));
      QVERIFY2(w->summary()->text().startsWith(c.summary), qPrintable(w->summary()->text()));
      QStringList rows;
      for (int k = 0; k < slideCount(w->slides()); ++k) rows << w->pictureItem(k)->text().section("  ", 1, 1);
      QCOMPARE(rows, c.rows);
      if (!c.rows.isEmpty()) {
        // Now it takes changes.
        QVERIFY(dragPictures(w, {2}, 1));
        QCOMPARE(namesInFile(w->keptPath()), (TitleNames{{"d.bmp", "a.bmp", "c.bmp"}}));
        QCOMPARE(a.control<QLineEdit>(kIdSlides)->text(), QString::fromStdString(w->keptPath()));
      }
      w->close();
    }
    hold.release();
    pool->waitForDone();
  }

  // Drags reorder the pictures within a title and between titles; every
  // change is saved at once as the slide list of the input folder, which the
  // next run plays (libdvdnav, each cell's picture decoded by FFmpeg); undo
  // and redo walk the changes back and forth, and undoing them all takes
  // the list away again.
  void dragsReorderTheShowAndTheRunPlaysIt() {
    App a;
    test::makeFolders(a.dir / "in/a");
    test::makeFolders(a.dir / "in/b");
    for (int k = 0; k < 4; ++k) {
      test::writeFile(a.dir / ("in/" + std::string(k < 2 ? "a/" : "b/") + std::to_string(k) + ".bmp"),
                      test::bmp24(test::barsPicture(k)));
    }
    a.control<QLineEdit>(kIdInputFolder)->setText(QString::fromStdString(a.dir / "in"));
    a.control<QLineEdit>(kIdOutputFolder)->setText(QString::fromStdString(a.dir / "dvd"));
    a.control<QComboBox>(kIdDisplayTime)->setCurrentIndex(0);
    a.control<QComboBox>(kIdOverscan)->setCurrentIndex(comboIndexOfValue(SettingCombo::Overscan, 0));
    for (int id : {kIdSubFolders, kIdTitlePerSubFolder}) {
      if (!a.control<QCheckBox>(id)->isChecked()) a.control<QCheckBox>(id)->click();
    }
    PictureListWindow* w = openPictureList(a);
    QVERIFY(w);
    const std::string kept = a.dir / "in/stillmux.slides";
    QCOMPARE(w->keptPath(), kept);
    QVERIFY(w->keptLabel()->text().contains(QString::fromStdString(kept)));
    QCOMPARE(namesOf(w->slides()), (TitleNames{{"0.bmp", "1.bmp"}, {"2.bmp", "3.bmp"}}));
    QVERIFY(!platform::fileExists(kept));  // nothing changed: nothing written
    // Rows: heading a, 0, 1, heading b, 2, 3.
    struct Drag {
      std::vector<int> pictures;
      int row;
      TitleNames after;
    };
    const Drag drags[] = {
        {{3}, 1, {{"3.bmp", "0.bmp", "1.bmp"}, {"2.bmp"}}},              // to the top of the first title
        {{2}, 6, {{"3.bmp", "0.bmp"}, {"2.bmp", "1.bmp"}}},              // to the end of the show
        {{0, 3}, 3, {{"0.bmp"}, {"3.bmp", "1.bmp", "2.bmp"}}},           // two, onto the second title's heading
        {{0}, 6, {{"3.bmp", "1.bmp", "2.bmp", "0.bmp"}}},                // a title emptied goes
    };
    std::vector<TitleNames> states{namesOf(w->slides())};
    for (const Drag& d : drags) {
      QVERIFY(dragPictures(w, d.pictures, d.row));
      QVERIFY2(namesOf(w->slides()) == d.after, namesText(namesOf(w->slides())) + " after dragging to row " + QByteArray::number(d.row));
      QCOMPARE(namesInFile(kept), d.after);
      // The main window's slide list is now the kept one.
      QCOMPARE(a.control<QLineEdit>(kIdSlides)->text(), QString::fromStdString(kept));
      states.push_back(d.after);
    }
    QCOMPARE(w->list()->count(), 5);
    QCOMPARE(w->pictureItem(0)->text(), QString::fromUtf8("1  3.bmp  0.5 秒"));
    // Undo back to the start: the list made by the window goes with it.
    for (int k = static_cast<int>(states.size()) - 2; k >= 0; --k) {
      w->undoStack()->undo();
      QCOMPARE(namesOf(w->slides()), states[static_cast<std::size_t>(k)]);
    }
    QVERIFY(!platform::fileExists(kept));
    QVERIFY(a.control<QLineEdit>(kIdSlides)->text().isEmpty());
    for (std::size_t k = 1; k < states.size(); ++k) w->undoStack()->redo();
    QCOMPARE(namesInFile(kept), states.back());
    // Ctrl+Z and Ctrl+Shift+Z in the window.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w->list(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(namesInFile(kept), states[states.size() - 2]);
    QTest::keyClick(w->list(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(namesInFile(kept), states.back());
    QTest::keyClick(w->list(), Qt::Key_Z, Qt::ControlModifier);
    const TitleNames last{{"0.bmp"}, {"3.bmp", "1.bmp", "2.bmp"}};
    QCOMPARE(namesInFile(kept), last);
    // The run takes the list: two titles, played in the order the drags left.
    w->close();
    BoxAnswerer boxes;
    a.control<QPushButton>(kIdCreate)->click();
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts[0].contains(QString::fromUtf8("ﾀｲﾄﾙ数=2，静止画ﾌｧｲﾙ数=4")), qPrintable(boxes.texts[0]));
    const std::vector<std::pair<int, int>> cells{{1, 0}, {2, 3}, {2, 1}, {2, 2}};
    QCOMPARE(test::playCellPictures(a.dir / "dvd"), cells);
    // The window opened again shows the kept list.
    w = openPictureList(a);
    QCOMPARE(namesOf(w->slides()), last);
    w->close();
  }

  // Files and folders dropped from a file manager join the show where they
  // are dropped (a folder with what a run of it takes); Delete takes pictures
  // out of the show but never off the disk; the time and the caption apply
  // to every selected picture, the time also in place, each change one undo
  // step.
  void dropsDeletesAndPerPictureTimesAndCaptions() {
    App a;
    test::makeFolders(a.dir / "in");
    test::makeFolders(a.dir / "more");
    for (const char* name : {"in/a.bmp", "in/b.bmp", "in/c.bmp", "more/x.bmp", "more/y.bmp", "z.bmp"}) {
      test::writeFile(a.dir / name, test::bmp24(test::makeNaturalPicture(64, 48, 3)));
    }
    test::writeFile(a.dir / "notes.txt", std::string("not a picture"));
    a.control<QLineEdit>(kIdInputFolder)->setText(QString::fromStdString(a.dir / "in"));
    PictureListWindow* w = openPictureList(a);
    QVERIFY(w);
    const std::string kept = a.dir / "in/stillmux.slides";
    // Rows: heading, a, b, c. Dropped before b.
    auto mime = filesDrop({QString::fromStdString(a.dir / "more"), QString::fromStdString(a.dir / "z.bmp"),
                           QString::fromStdString(a.dir / "notes.txt")});
    QVERIFY(w->list()->model()->dropMimeData(mime.get(), Qt::CopyAction, 2, 0, QModelIndex()));
    QCOMPARE(namesInFile(kept), (TitleNames{{"a.bmp", "x.bmp", "y.bmp", "z.bmp", "b.bmp", "c.bmp"}}));
    w->waitForThumbnails();
    QVERIFY(!w->pictureItem(1)->icon().isNull());
    // Delete: out of the show, not off the disk.
    w->selectPictures({1, 2});
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->list()->setFocus();
    QTest::keyClick(w->list(), Qt::Key_Delete);
    QCOMPARE(namesInFile(kept), (TitleNames{{"a.bmp", "z.bmp", "b.bmp", "c.bmp"}}));
    QVERIFY(platform::fileExists(a.dir / "more/x.bmp") && platform::fileExists(a.dir / "more/y.bmp"));
    // Two pictures at once: time and caption from the side panel.
    w->selectPictures({0, 3});
    w->timeBox()->setValue(3.0);
    w->captionBox()->setPlainText(QString::fromUtf8("夏の海\n二行目"));
    SlideList list;
    SlideListProblem problem;
    QVERIFY(readSlideList(kept, list, problem));
    struct Expect {
      int picture;
      int32_t units;
      const char* caption;
    };
    auto check = [&](const std::vector<Expect>& expects) {
      SlideList read;
      SlideListProblem why;
      QVERIFY(readSlideList(kept, read, why));
      for (const Expect& e : expects) {
        QCOMPARE(slideAt(read, e.picture).units, e.units);
        QCOMPARE(slideAt(read, e.picture).caption, std::string(e.caption));
        QCOMPARE(slideAt(w->slides(), e.picture).units, e.units);
      }
    };
    check({{0, 6, "夏の海\n二行目"}, {1, 0, ""}, {2, 0, ""}, {3, 6, "夏の海\n二行目"}});
    QVERIFY(w->pictureItem(3)->text().startsWith(QString::fromUtf8("4  c.bmp  3.0 秒")));
    // A third line is not taken.
    w->captionBox()->setPlainText(QString::fromUtf8("一\n二\n三"));
    check({{0, 6, "一\n二"}, {3, 6, "一\n二"}});
    // In place: the row's own time.
    w->selectPictures({1});
    w->list()->editItem(w->pictureItem(1));
    auto* editor = w->list()->viewport()->findChild<QDoubleSpinBox*>();
    QVERIFY(editor);
    editor->setValue(2.5);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(slideAt(w->slides(), 1).units, 5);  // committed once the editor has gone
    check({{1, 5, ""}});
    QCOMPARE(w->pictureItem(1)->text(), QString::fromUtf8("2  z.bmp  2.5 秒"));
    // The transition out of it, from the panel: kept in the list by name,
    // one undo step.
    QCOMPARE(w->transitionBox()->currentIndex(), 0);  // the job's
    w->transitionBox()->setCurrentIndex(1 + static_cast<int>(Transition::Black));
    QCOMPARE(slideAt(w->slides(), 1).transition, static_cast<int32_t>(Transition::Black));
    QVERIFY(test::readText(kept).find("z.bmp | 2.5 |  | black\n") != std::string::npos);
    w->undoStack()->undo();
    QCOMPARE(slideAt(w->slides(), 1).transition, -1);
    QCOMPARE(w->transitionBox()->currentIndex(), 0);
    // Undo, step by step: the time in place, the caption (its typing is one
    // step), the time, the Delete, the drop.
    const std::vector<std::vector<Expect>> undone{
        {{1, 0, ""}}, {{0, 6, ""}, {3, 6, ""}}, {{0, 0, ""}, {3, 0, ""}}};
    for (const auto& expects : undone) {
      w->undoStack()->undo();
      check(expects);
    }
    w->undoStack()->undo();
    QCOMPARE(namesInFile(kept), (TitleNames{{"a.bmp", "x.bmp", "y.bmp", "z.bmp", "b.bmp", "c.bmp"}}));
    w->undoStack()->undo();
    QVERIFY(!platform::fileExists(kept));
    QCOMPARE(namesOf(w->slides()), (TitleNames{{"a.bmp", "b.bmp", "c.bmp"}}));
    w->close();
  }

  // A kept list that cannot be read is shown as the problem and never
  // overwritten: the window takes no edits, and the run names the line.
  void aBrokenKeptListIsLeftAsItIs() {
    App a;
    test::makeFolders(a.dir / "in");
    test::writeFile(a.dir / "in/a.bmp", test::bmp24(test::makeNaturalPicture(64, 48, 1)));
    const std::string broken = "a.bmp | 2\nb.bmp | soon\n";
    test::writeFile(a.dir / "in/stillmux.slides", broken);
    a.control<QLineEdit>(kIdInputFolder)->setText(QString::fromStdString(a.dir / "in"));
    a.control<QLineEdit>(kIdOutputFolder)->setText(QString::fromStdString(a.dir / "dvd"));
    PictureListWindow* w = openPictureList(a);
    QVERIFY(w);
    QVERIFY2(w->keptLabel()->text().contains("stillmux.slides:2"), qPrintable(w->keptLabel()->text()));
    QCOMPARE(namesOf(w->slides()), (TitleNames{{"a.bmp"}}));  // the folder's own
    auto mime = filesDrop({QString::fromStdString(a.dir / "in/a.bmp")});
    QVERIFY(!w->list()->model()->dropMimeData(mime.get(), Qt::CopyAction, 1, 0, QModelIndex()));
    w->selectPictures({0});
    w->removeSelected();
    QCOMPARE(slideCount(w->slides()), 1);
    w->close();
    QCOMPARE(test::readText(a.dir / "in/stillmux.slides"), broken);
    QVERIFY(a.control<QLineEdit>(kIdSlides)->text().isEmpty());  // the run takes the folder
  }

  // A folder dropped on the main window's input field names it; a file
  // there names its folder.
  void aFolderDroppedOnTheInputField() {
    App a;
    test::makeFolders(a.dir / "photos");
    test::writeFile(a.dir / "photos/a.bmp", test::bmp24(test::makeNaturalPicture(16, 16, 1)));
    QLineEdit* input = a.control<QLineEdit>(kIdInputFolder);
    for (const std::string& dropped : {a.dir / "photos", a.dir / "photos/a.bmp"}) {
      input->setText("old");
      auto mime = filesDrop({QString::fromStdString(dropped)});
      QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(input, &enter);
      QVERIFY(enter.isAccepted());
      QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(input, &drop);
      QCOMPARE(input->text(), QString::fromStdString(a.dir / "photos"));
    }
  }

  // A folder dropped anywhere on the main window (a label, a check box, a
  // group's background, the menu bar) is the input folder, as on the input
  // field itself; on the output field it is the output folder. Sent through
  // the window, as a file manager's drop comes, to the control under it.
  void aFolderDroppedAnywhereOnTheMainWindow() {
    App a;
    test::makeFolders(a.dir / "photos");
    test::writeFile(a.dir / "photos/a.bmp", test::bmp24(test::makeNaturalPicture(16, 16, 1)));
    a.app.frame()->show();
    QVERIFY(QTest::qWaitForWindowExposed(a.app.frame()));
    QLineEdit* input = a.control<QLineEdit>(kIdInputFolder);
    QLineEdit* output = a.control<QLineEdit>(kIdOutputFolder);
    QLabel* heading = nullptr;
    for (QLabel* l : a.dialog()->findChildren<QLabel*>()) {
      if (l->text() == QString::fromUtf8("《基本設定》")) heading = l;
    }
    QVERIFY(heading);
    QFrame* group = nullptr;  // the input and output folders' group box
    for (QFrame* f : a.dialog()->findChildren<QFrame*>(Qt::FindDirectChildrenOnly)) {
      if (!qobject_cast<QLabel*>(f) && f->frameShape() == QFrame::Box && !group) group = f;
    }
    QVERIFY(group);
    QWidget* menuBar = a.app.frame()->menuBar();
    QWidget* frame = a.app.frame();
    struct Case {
      const char* what;
      QWidget* target;
      QPoint at;  // in the target
      QLineEdit* set;  // nullptr: the drop is not taken
      std::string dropped;
    };
    const QPoint centre(4, 4);
    const Case cases[] = {
        {"a label", heading, centre, input, a.dir / "photos"},
        {"a check box", a.control<QCheckBox>(kIdSubFolders), centre, input, a.dir / "photos"},
        {"a group's background", group, QPoint(4, group->height() - 6), input, a.dir / "photos"},
        {"the menu bar", menuBar, QPoint(menuBar->width() - 5, menuBar->height() / 2), input, a.dir / "photos"},
        {"a file on a label: its folder", heading, centre, input, a.dir / "photos/a.bmp"},
        {"the input field", input, centre, input, a.dir / "photos"},
        {"the output field", output, centre, output, a.dir / "photos"},
        {"nothing there", heading, centre, nullptr, a.dir / "missing"},
    };
    for (const Case& c : cases) {
      input->setText("old in");
      output->setText("old out");
      QVERIFY2(c.target->isVisible(), c.what);
      const QPoint at = c.target->mapTo(frame, c.at);
      QVERIFY2(frame->childAt(at) == c.target, c.what);
      auto mime = filesDrop({QString::fromStdString(c.dropped)});
      QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(frame->windowHandle(), &enter);
      QCOMPARE(enter.isAccepted(), c.set != nullptr);
      if (c.set) {
        QDropEvent drop(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(frame->windowHandle(), &drop);
      }
      QCOMPARE(input->text(), c.set == input ? QString::fromStdString(a.dir / "photos") : QString("old in"));
      QCOMPARE(output->text(), c.set == output ? QString::fromStdString(a.dir / "photos") : QString("old out"));
    }
  }

  // The kept list's place: in the input folder when it can be written, else
  // under $XDG_STATE_HOME/stillmux/, one file per folder.
  void theKeptListsPlace() {
    test::TempDir dir;
    test::makeFolders(dir / "one/photos");
    test::makeFolders(dir / "two/photos");
    QCOMPARE(keptSlideListPath(dir / "one/photos/"), dir / "one/photos/stillmux.slides");
    QCOMPARE(keptSlideListPath(dir / "one//photos"), dir / "one/photos/stillmux.slides");
    QCOMPARE(keptSlideListPath(""), std::string());
    QCOMPARE(keptSlideListPath("photos"), std::string());  // no full path
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(dir / "state"));
    // Folders that cannot hold it (here: gone), of one name in two places.
    const std::string one = keptSlideListPath(dir / "gone/one/photos/"), two = keptSlideListPath(dir / "gone/two/photos/");
    QVERIFY2(one.rfind(dir / "state/stillmux/photos-", 0) == 0, one.c_str());
    QVERIFY(one.ends_with(".slides"));
    QVERIFY(one != two);
    // Every spelling of one folder, as the run takes it.
    for (const std::string& spelling : {dir / "gone/one/photos", dir / "gone/one/./photos//", dir / "gone/two/../one/photos"}) {
      QCOMPARE(keptSlideListPath(spelling), one);
    }
    // A folder without write permission (not so for root).
    QFile::setPermissions(QString::fromStdString(dir / "two/photos"), QFile::ReadOwner | QFile::ExeOwner);
    const std::string locked = keptSlideListPath(dir / "two/photos/");
    QFile::setPermissions(QString::fromStdString(dir / "two/photos"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (saved.isNull()) {
      qunsetenv("XDG_STATE_HOME");
    } else {
      qputenv("XDG_STATE_HOME", saved);
    }
    if (geteuid() != 0) {
      QVERIFY2(locked.rfind(dir / "state/stillmux/photos-", 0) == 0, locked.c_str());
    }
  }

  // The preview is the disc's frame: for a PAL 16:9 picture with a caption,
  // a colour correction and the overscan margin, its samples are within
  // 40 dB of what FFmpeg decodes from the disc the run makes; it is drawn at
  // 16:9 of its height. The disc size estimate is there as well.
  void thePreviewIsTheDiscsFrame() {
    App a;
    test::makeFolders(a.dir / "in");
    test::writeJpeg(a.dir / "in/p.jpg", test::makeNaturalPicture(800, 600, 5), 95);
    test::writeJpeg(a.dir / "in/q.jpg", test::makeNaturalPicture(640, 480, 6), 95);
    a.control<QLineEdit>(kIdInputFolder)->setText(QString::fromStdString(a.dir / "in"));
    a.control<QLineEdit>(kIdOutputFolder)->setText(QString::fromStdString(a.dir / "dvd"));
    a.control<QComboBox>(kIdDisplayTime)->setCurrentIndex(0);
    a.control<QComboBox>(kIdBrightness)->setCurrentIndex(comboIndexOfValue(SettingCombo::Brightness, 6));
    a.control<QRadioButton>(kIdTvPal)->click();
    a.control<QRadioButton>(kIdAspect16x9)->click();
    a.control<QRadioButton>(kIdQualityHigh)->click();
    auto* captions = a.control<QComboBox>(kIdCaptions);
    captions->setCurrentIndex(captions->findData(static_cast<int>(CaptionMode::Burn)));
    auto* captionText = a.control<QComboBox>(kIdCaptionText);
    captionText->setCurrentIndex(captionText->findData(static_cast<int>(CaptionText::None)));
    PictureListWindow* w = openPictureList(a);
    QVERIFY(w);
    w->waitForEstimate();
    QVERIFY(w->estimatedBytes() > 0);
    QVERIFY2(w->sizeLabel()->text().contains("4.7 GB"), qPrintable(w->sizeLabel()->text()));
    w->selectPictures({0});
    w->waitForPreview();
    const std::vector<uint8_t> clean = w->previewFrameShown().luma;
    w->captionBox()->setPlainText(QString::fromUtf8("運動会 2025"));
    w->waitForPreview();
    const PreviewFrame& frame = w->previewFrameShown();
    QCOMPARE(frame.loadResult, static_cast<int32_t>(kLoadOk));
    QCOMPARE(frame.width, 720);
    QCOMPARE(frame.height, 576);
    QVERIFY(frame.luma != clean);  // the caption is drawn
    QCOMPARE(w->preview()->pixmap().size(), QSize(240 * 16 / 9, 240));
    const std::vector<uint8_t> shown = frame.luma;
    // Play steps through the show over the thumbnails at the same size;
    // pressed again it stops.
    const QString playText = w->playButton()->text();
    w->playButton()->click();
    QVERIFY(w->playButton()->text() != playText);
    QCOMPARE(w->preview()->pixmap().size(), QSize(240 * 16 / 9, 240));
    w->playButton()->click();
    QCOMPARE(w->playButton()->text(), playText);
    w->close();
    BoxAnswerer boxes;
    a.control<QPushButton>(kIdCreate)->click();
    QCOMPARE(boxes.texts.size(), 1);
    const test::DecodedVideo v = test::decodeMpeg2(test::readFile(a.dir / "dvd/VTS_01_1.VOB"), true);
    QCOMPARE(v.errors, 0);
    QVERIFY(v.frames > 0);
    QCOMPARE(v.width, 720);
    QCOMPARE(v.height, 576);
    const double db = test::psnr(shown, v.luma[0]);
    QVERIFY2(db >= 40.0, qPrintable(QString::number(db)));
    QVERIFY(test::psnr(clean, v.luma[0]) < db);  // the disc has the caption too
  }

  // With captions burnt in, the preview draws the caption the disc shows: a
  // picture's own where it has one, else the one the settings give it (its
  // file name, the day it was taken, its description). Each preview is
  // judged against the disc's decoded frame of that picture (FFmpeg).
  void thePreviewDrawsTheCaptionsTheDiscShows() {
    struct Case {
      const char* what;
      CaptionText text;
      const char* own;  // typed in the window ("" : none)
      std::string caption;  // what the run draws
    };
    const Case cases[] = {
        {"file name", CaptionText::Name, "", "夏の海"},
        {"date taken", CaptionText::Date, "", "2025年8月3日"},
        {"description", CaptionText::Description, "", "Grandma's garden"},
        {"typed over the file name", CaptionText::Name, "運動会", "運動会"},  // last: it keeps a list
    };
    App a;
    test::makeFolders(a.dir / "in");
    const std::string picture = a.dir / "in/夏の海.jpg";
    writeJpegWithExif(picture, test::makeNaturalPicture(720, 480, 9), "Grandma's garden", "2025:08:03 10:20:30");
    a.control<QLineEdit>(kIdInputFolder)->setText(QString::fromStdString(a.dir / "in"));
    a.control<QComboBox>(kIdDisplayTime)->setCurrentIndex(0);
    a.control<QRadioButton>(kIdQualityHigh)->click();
    auto* captions = a.control<QComboBox>(kIdCaptions);
    auto* captionText = a.control<QComboBox>(kIdCaptionText);
    // The preview of the picture; a caption typed in the window is kept
    // (as the slide list the run takes) or taken back again.
    auto previewOf = [&](CaptionMode mode, CaptionText text, const std::string& own, bool keep) {
      captions->setCurrentIndex(captions->findData(static_cast<int>(mode)));
      captionText->setCurrentIndex(captionText->findData(static_cast<int>(text)));
      PictureListWindow* w = openPictureList(a);
      w->selectPictures({0});
      if (!own.empty()) w->captionBox()->setPlainText(QString::fromStdString(own));
      w->waitForPreview();
      std::vector<uint8_t> luma = w->previewFrameShown().luma;
      if (!keep) w->undoStack()->setIndex(0);
      w->close();
      return luma;
    };
    const std::vector<uint8_t> clean = previewOf(CaptionMode::Off, CaptionText::Name, "", false);
    QVERIFY(!clean.empty());
    int k = 0;
    for (const Case& c : cases) {
      // The caption the run draws, typed (and taken back again); then the
      // case as it is, which the run below takes.
      const std::vector<uint8_t> typed = previewOf(CaptionMode::Burn, CaptionText::None, c.caption, false);
      const std::vector<uint8_t> shown = previewOf(CaptionMode::Burn, c.text, c.own, true);
      QVERIFY2(shown != clean, c.what);  // a caption is drawn
      QVERIFY2(shown == typed, c.what);  // and it is that one
      const std::string dvd = a.dir / ("dvd" + std::to_string(++k));
      a.control<QLineEdit>(kIdOutputFolder)->setText(QString::fromStdString(dvd));
      // A typed caption (the last case) is kept in the folder's slide list,
      // which the main window's run then takes.
      QCOMPARE(a.control<QLineEdit>(kIdSlides)->text().isEmpty(), !*c.own);
      BoxAnswerer boxes;
      a.control<QPushButton>(kIdCreate)->click();
      QCOMPARE(boxes.texts.size(), 1);
      const test::DecodedVideo v = test::decodeMpeg2(test::readFile(dvd + "/VTS_01_1.VOB"), true);
      QCOMPARE(v.errors, 0);
      QVERIFY(v.frames > 0);
      const double db = test::psnr(shown, v.luma[0]);
      QVERIFY2(db >= 40.0, qPrintable(QString("%1: %2 dB, clean %3").arg(c.what).arg(db).arg(test::psnr(clean, v.luma[0]))));
      QVERIFY2(test::psnr(clean, v.luma[0]) < db - 3, c.what);  // the disc has the caption too
    }
  }

  void aRunInEnglish() {
    setUiLanguage(platform::Language::English);
    App a(platform::Language::English);
    test::makeFolders(a.dir / "in");
    test::writeFile(a.dir / "in/a.bmp", test::bmp24(test::makeNaturalPicture(64, 48, 1)));
    test::writeFile(a.dir / "in/b.bmp", test::bmp24(test::makeNaturalPicture(64, 48, 2)));
    a.control<QLineEdit>(113)->setText(QString::fromStdString(a.dir / "in"));
    a.control<QLineEdit>(114)->setText(QString::fromStdString(a.dir / "dvd"));
    a.control<QComboBox>(124)->setCurrentIndex(0);
    QStringList progressTitles;
    QTimer watcher;
    watcher.setInterval(1);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (ProgressDialog* p = a.dialog()->progress(); p && !progressTitles.contains(p->windowTitle())) {
        progressTitles << p->windowTitle();
      }
    });
    watcher.start();
    BoxAnswerer boxes;
    boxes.yes = false;
    a.control<QPushButton>(112)->click();
    a.control<QPushButton>(112)->click();  // the old files: the question, answered No
    a.control<QLineEdit>(113)->setText("photos");
    a.control<QPushButton>(112)->click();
    setUiLanguage(platform::Language::Japanese);
    QCOMPARE(boxes.captions, (QStringList{"Information", "Confirm", "Information", "Error"}));
    const QString dvd = QString::fromStdString(a.dir / "dvd");
    QCOMPARE(boxes.texts, (QStringList{"Finished. Titles: 1, pictures: 2, size: 0.001 GB\nDisc size: 1,431,552 bytes (fits a single-layer DVD, 4.7 GB)\nOutput folder: " + dvd,
                                        "The output folder already holds *.VOB, *.IFO or *.BUP files.\nFolder: " + dvd + "\nDelete all of them?",
                                        "Stopped; nothing was changed.",
                                        "Give the input folder as a full path (for example /home/user/INPUT)."}));
    QVERIFY(progressTitles.contains("Making the DVD image"));
    QVERIFY(!progressTitles.contains("DVDｲﾒｰｼﾞ作成中"));
  }
};

QTEST_MAIN(AppTest)
#include "app_test.moc"
