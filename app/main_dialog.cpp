#include "app/main_dialog.h"

#include "job/settings_table.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QKeyEvent>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "app/about_dialog.h"
#include "app/dialog_controls.h"
#include "app/folder_dialog.h"
#include "app/picture_list.h"
#include "app/progress_dialog.h"
#include "app/ui_common.h"
#include "audio/music_source.h"
#include "job/disc_burn.h"
#include "platform/platform.h"

namespace smx::app {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s8(const QString& s) { return s.toStdString(); }

// The labels of the choices the dialog shows in a combo box, by setting and
// choice name; a choice without one shows its name.
struct ChoiceLabel {
  const char* setting;
  const char* choice;
  const char* label;
};
constexpr ChoiceLabel kChoiceLabels[] = {
    {"sort", "name", QT_TRANSLATE_NOOP("smx::app::MyDialog", "名前順")},
    {"sort", "date", QT_TRANSLATE_NOOP("smx::app::MyDialog", "撮影日順")},
    {"captions", "off", QT_TRANSLATE_NOOP("smx::app::MyDialog", "なし")},
    {"captions", "burn", QT_TRANSLATE_NOOP("smx::app::MyDialog", "焼き込み")},
    {"captions", "subtitles", QT_TRANSLATE_NOOP("smx::app::MyDialog", "字幕")},
    {"captionText", "name", QT_TRANSLATE_NOOP("smx::app::MyDialog", "ﾌｧｲﾙ名")},
    {"captionText", "date", QT_TRANSLATE_NOOP("smx::app::MyDialog", "撮影日")},
    {"captionText", "description", QT_TRANSLATE_NOOP("smx::app::MyDialog", "説明")},
    {"captionText", "none", QT_TRANSLATE_NOOP("smx::app::MyDialog", "なし")},
};

const char* choiceLabel(const char* setting, const char* choice) {
  for (const ChoiceLabel& l : kChoiceLabels) {
    if (std::string_view(l.setting) == setting && std::string_view(l.choice) == choice) return l.label;
  }
  return choice;
}
}  // namespace

MyDialog::MyDialog(AppState& app, Workspace& ws, QWidget* parent) : QWidget(parent), app_(app), ws_(ws) {
  openHelp = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
  chooseMusic = [this](const QString& start) {
    const QString patterns = QStringLiteral(
        " (*.mp3 *.m4a *.aac *.flac *.ogg *.oga *.opus *.wav *.wma *.aif *.aiff *.mka *.ac3 *.mp2 *.wv *.ape);;");
    return QFileDialog::getOpenFileName(this, tr("音楽ファイル選択"), start,
                                        tr("音楽ﾌｧｲﾙ") + patterns + tr("すべてのﾌｧｲﾙ") + QStringLiteral(" (*)"),
                                        nullptr, QFileDialog::DontUseNativeDialog);
  };
  choosePicture = [this](const QString& start) {
    const QString patterns = QStringLiteral(" (*.jpg *.jpeg *.jpe *.jfif *.bmp *.png *.webp *.heic *.heif *.tif *.tiff *.gif);;");
    return QFileDialog::getOpenFileName(this, tr("背景画像選択"), start,
                                        tr("画像ﾌｧｲﾙ") + patterns + tr("すべてのﾌｧｲﾙ") + QStringLiteral(" (*)"), nullptr,
                                        QFileDialog::DontUseNativeDialog);
  };
  chooseMusicFolder = [this](const QString& start) {
    DstPathSelectDialog dialog(this, tr("音楽フォルダ選択"), start, q(app_.programFolder));
    return dialog.exec() == QDialog::Accepted ? dialog.selectedPath() : QString();
  };
  chooseSlides = [this](const QString& start) {
    return QFileDialog::getOpenFileName(this, tr("スライドリスト選択"), start,
                                        tr("ｽﾗｲﾄﾞﾘｽﾄ") + QStringLiteral(" (*.slides *.txt *.ffconcat);;") +
                                            tr("すべてのﾌｧｲﾙ") + QStringLiteral(" (*)"),
                                        nullptr, QFileDialog::DontUseNativeDialog);
  };
  chooseVideo = [this](const QString& start) {
    QFileDialog dialog(this, tr("動画ファイルの保存先"), start, tr("MP4動画") + QStringLiteral(" (*.mp4)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("mp4"));
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().front()
                                                                                  : QString();
  };
  findDrives = [] {
    std::vector<DriveInfo> drives;
    smx::listDrives(drives);
    return drives;
  };
  setFont(gothicFont());
  applyDialogColours(this);
  lengthPool_.setMaxThreadCount(1);
  listReaders_.setMaxThreadCount(1);
  lengthTimer_.setSingleShot(true);
  lengthTimer_.setInterval(300);
  connect(&lengthTimer_, &QTimer::timeout, this, &MyDialog::measureLengths);
  build();
  showSettings();
}

MyDialog::~MyDialog() {
  lengthPool_.clear();
  lengthPool_.waitForDone();
  listReaders_.clear();  // a read not begun: its window goes with the dialog
  listReaders_.waitForDone();
}

QWidget* MyDialog::control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void MyDialog::build() {
  const DialogUnits du(font());
  setFixedSize(du.x(300), du.y(261 + kMusicRowHeight + kMenuRowHeight + kMotionRowHeight + kSlideGroupHeight));
  QWidget* previous = nullptr;
  // The music row sits below the output folder: every control after it in
  // the template moves down by the row's height, and the first frame grows
  // by it, so each keeps its place beside its neighbours.
  int below = 0;
  auto place = [&](QWidget* w, int id, int x, int y, int width, int height, bool tabStop) {
    w->setGeometry(du.rect(x, y + below, width, height));
    if (id) controls_[id] = w;
    w->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::NoFocus);
    if (tabStop) {
      if (previous) setTabOrder(previous, w);
      previous = w;
    }
    return w;
  };
  auto frame = [&](int x, int y, int w, int h) {
    auto* f = new QFrame(this);
    f->setFrameShape(QFrame::Box);
    f->setGeometry(du.rect(x, y + below, w, h));
  };
  // Every text goes through tr(): the Japanese text is the source text, the
  // English one comes from app/translations/stillmux_en.ts.
  auto label = [&](const char* text, int x, int y, int w, int h) {
    return place(new QLabel(tr(text), this), 0, x, y, w, h, false);
  };
  auto button = [&](const char* text, int id, int x, int y, int w, int h) {
    auto* b = new QPushButton(tr(text), this);
    place(b, id, x, y, w, h, true);
    // Enter presses the focused button, as Space does.
    b->setAutoDefault(true);
    return b;
  };
  auto check = [&](const char* text, int id, int x, int y, int w, int h) {
    auto* c = new QCheckBox(tr(text), this);
    place(c, id, x, y, w, h, true);
    return c;
  };
  auto radio = [&](QButtonGroup* group, const char* text, int id, int x, int y, bool first, int w = 60) {
    auto* r = new QRadioButton(tr(text), this);
    place(r, id, x, y, w, 10, first);
    group->addButton(r, id);
    return r;
  };
  // A check box for a flag of the settings table (its text needs
  // QT_TR_NOOP("...")).
  auto flag = [&](const char* text, const char* setting, int id, int x, int y, int w) {
    auto* c = check(text, id, x, y, w, 10);
    flagBoxes_.emplace_back(c, settingNamed(setting));
    return c;
  };
  // A combo box of a choice of the settings table, one item per choice.
  auto choices = [&](const char* setting, int id, int x, int y, int w) {
    auto* c = new QComboBox(this);
    place(c, id, x, y, w, 13, true);
    const SettingDef* d = settingNamed(setting);
    for (const SettingChoice& choice : d->choices) c->addItem(tr(choiceLabel(setting, choice.name)), choice.value);
    choiceBoxes_.emplace_back(c, d);
    return c;
  };
  auto combo = [&](SettingCombo kind, int x, int y) {
    auto* c = new QComboBox(this);
    place(c, comboMapping(kind).controlId, x, y, 35, 13, true);
    for (const std::string& item : comboItems(kind)) c->addItem(q(item));
    c->setMaxVisibleItems(15);
    return c;
  };

  frame(2, 2, 296, 84 + kMusicRowHeight);
  QWidget* inputLabel = label("《入力元ﾌｫﾙﾀﾞ》…JPEG/BMP画像（昇順にｿｰﾄされます）", 5, 7, 233, 10);
  input_ = new QLineEdit(this);
  place(input_, kIdInputFolder, 15, 18, 220, 11, true);
  // The pictures the run would take, above the input folder's browse button:
  // as wide as its text and the style's margins need, its right edge where
  // the browse button's is; the heading's label ends before it.
  auto* picturesButton = button("画像一覧(&L)...", kIdPictures, 240, 4, 50, 12);
  {
    const QRect r = picturesButton->geometry();
    const int needed = picturesButton->fontMetrics().horizontalAdvance(picturesButton->text().remove('&')) + 2 * du.x(4);
    if (needed > r.width()) picturesButton->setGeometry(r.right() + 1 - needed, r.y(), needed, r.height());
    const QRect l = inputLabel->geometry();
    inputLabel->setGeometry(l.x(), l.y(), std::min(l.width(), picturesButton->x() - du.x(2) - l.x()), l.height());
  }
  button("参照...", kIdBrowseInput, 240, 17, 50, 12);
  subFolders_ = check("ｻﾌﾞﾌｫﾙﾀﾞ有効（１階層のみ）", kIdSubFolders, 20, 32, 120, 10);
  titlePerFolder_ = check("ｻﾌﾞﾌｫﾙﾀﾞ毎にﾀｲﾄﾙ分割", kIdTitlePerSubFolder, 150, 32, 100, 10);
  allFormats_ = check("全ての画像形式（PNG/HEIC/WebP…）", kIdAllFormats, 20, 43, 150, 10);
  skipBad_ = check("読めない画像は飛ばす", kIdSkipBad, 180, 43, 100, 10);
  label("《出力先ﾌｫﾙﾀﾞ》…DVDｲﾒｰｼﾞ出力先", 5, 57, 150, 10);
  // The disc image is written beside the output folder, as <folder>.iso.
  makeIso_ = check("ISOｲﾒｰｼﾞも作成する", kIdMakeIso, 170, 57, 120, 10);
  // The burn below it, on the music label's row: the box and the drive
  // list (the disc is burnt from the image the run writes).
  burn_ = check("DVDに書き込む", kIdBurn, 146, 83, 66, 10);
  burnDrive_ = new QComboBox(this);
  place(burnDrive_, kIdBurnDrive, 214, 81, 76, 13, true);
  output_ = new QLineEdit(this);
  place(output_, kIdOutputFolder, 15, 68, 220, 11, true);
  button("参照...", kIdBrowseOutput, 240, 67, 50, 12);
  label("《BGM》…音楽ﾌｧｲﾙ/ﾌｫﾙﾀﾞ（省略可）", 5, 83, 139, 10);
  music_ = new QLineEdit(this);
  place(music_, kIdMusicPath, 15, 94, 220, 11, true);
  // 参照 offers a music file or a folder of music files.
  auto* musicButton = button("参照...", kIdBrowseMusic, 240, 93, 50, 12);
  musicMenu_ = new QMenu(musicButton);
  musicMenu_->addAction(tr("ﾌｧｲﾙ(&F)..."), this, &MyDialog::browseMusic);
  musicMenu_->addAction(tr("ﾌｫﾙﾀﾞ(&O)..."), this, &MyDialog::browseMusicFolder);
  connect(musicButton, &QPushButton::clicked, this, [this, musicButton] {
    if (!app_.conversionActive) musicMenu_->popup(musicButton->mapToGlobal(QPoint(0, musicButton->height())));
  });
  // Its second line: how the music and the pictures meet, and their lengths.
  flag(QT_TR_NOOP("ﾙｰﾌﾟ"), "musicLoop", kIdMusicLoop, 20, 108, 40);
  flag(QT_TR_NOOP("音楽に合わせる"), "fitToMusic", kIdFitToMusic, 65, 108, 75);
  musicLength_ = new QLabel(this);
  musicLength_->setObjectName("music-length");
  place(musicLength_, kIdMusicLength, 145, 108, 145, 10, false);
  below = kMusicRowHeight;
  label("《基本設定》", 5, 91, 55, 10);
  // The header row has room on its right for the player-safe switch.
  playerSafe_ = check("ﾌﾟﾚｰﾔｰ互換ﾓｰﾄﾞ（全ﾘｰｼﾞｮﾝ・TV階調）", kIdPlayerSafe, 140, 91, 155, 10);
  frame(2, 102, 296, 90 + kMenuRowHeight + kMotionRowHeight);
  label("画像品質 ：", 12, 109, 55, 10);
  auto* quality = new QButtonGroup(this);
  radio(quality, QT_TR_NOOP("高画質（通常）"), kIdQualityHigh, 90, 109, true);
  radio(quality, QT_TR_NOOP("中画質"), kIdQualityMiddle, 165, 109, false);
  radio(quality, QT_TR_NOOP("低画質"), kIdQualityLow, 230, 109, false);
  label("画質傾向 ：", 12, 121, 55, 10);
  auto* tendency = new QButtonGroup(this);
  radio(tendency, QT_TR_NOOP("ｼｬｰﾌﾟ（通常）"), kIdTendencySharp, 90, 121, true);
  radio(tendency, QT_TR_NOOP("ﾐﾄﾞﾙ"), kIdTendencyMiddle, 165, 121, false);
  radio(tendency, QT_TR_NOOP("ｿﾌﾄ"), kIdTendencySoft, 230, 121, false);
  label("ｱｽﾍﾟｸﾄ比 ：", 12, 133, 55, 10);
  auto* aspect = new QButtonGroup(this);
  radio(aspect, QT_TR_NOOP("4:3"), kIdAspect4x3, 90, 133, true, 36);
  radio(aspect, QT_TR_NOOP("16:9"), kIdAspect16x9, 128, 133, false, 36);
  // The TV system is a choice of its own, labelled apart from the aspect.
  label("TV方式：", 168, 133, 42, 10);
  auto* tv = new QButtonGroup(this);
  radio(tv, QT_TR_NOOP("NTSC"), kIdTvNtsc, 212, 133, true, 40);
  radio(tv, QT_TR_NOOP("PAL"), kIdTvPal, 254, 133, false, 36);
  label("画像切り替え時間：", 12, 147, 75, 10);
  seconds_ = combo(SettingCombo::DisplayUnits, 88, 145);
  label("秒  （推奨値=1.5～3.0）", 130, 147, 106, 10);
  label("TVの不可視領域  ：", 12, 160, 74, 10);
  overscan_ = combo(SettingCombo::Overscan, 88, 158);
  label("ﾄﾞｯﾄ（推奨値=20～30）", 130, 160, 96, 10);
  menu_ = check("ﾒﾆｭｰを作成する", kIdMenu, 230, 160, 66, 10);
  strict_ = check("微少領域の符号量超過を許す（規格外）", kIdAllowMacroblockExcess, 13, 174, 160, 10);
  endless_ = check("ｴﾝﾄﾞﾚｽ再生", kIdEndless, 230, 174, 60, 10);
  // The menu row: every control after it moves down by its height.
  label("ﾒﾆｭｰ見出し：", 12, 188, 55, 10);
  menuTitle_ = new QLineEdit(this);
  place(menuTitle_, kIdMenuTitle, 70, 187, 150, 11, true);
  menuTitle_->setMaxLength(static_cast<int>(kMaxSettingText / 3));  // a line of Japanese text within the setting's bytes
  menuPhoto_ = check("写真の背景", kIdMenuPhoto, 230, 188, 66, 10);
  label("ﾒﾆｭｰ背景画像：", 12, 202, 58, 10);
  menuBackground_ = new QLineEdit(this);
  place(menuBackground_, kIdMenuBackground, 70, 201, 150, 11, true);
  button("参照...", kIdBrowseMenuBackground, 230, 200, 50, 12);
  // Music under the menus: the show's music, or the song given here.
  menuMusic_ = flag(QT_TR_NOOP("ﾒﾆｭｰ音楽"), "menuMusic", kIdMenuMusic, 12, 216, 56);
  menuMusicFile_ = new QLineEdit(this);
  place(menuMusicFile_, kIdMenuMusicFile, 70, 215, 150, 11, true);
  menuMusicFile_->setPlaceholderText(tr("（ｽﾗｲﾄﾞｼｮｰの音楽）"));
  browseMenuMusic_ = button("参照...", kIdBrowseMenuMusic, 230, 214, 50, 12);
  below += kMenuRowHeight;
  // The transition row closes the group; everything below moves down by it.
  label("ﾄﾗﾝｼﾞｼｮﾝ", 12, 189, 50, 10);
  transition_ = new QComboBox(this);
  place(transition_, kIdTransition, 62, 187, 60, 13, true);
  for (const char* kind : {QT_TR_NOOP("なし"), QT_TR_NOOP("ｸﾛｽﾌｪｰﾄﾞ"), QT_TR_NOOP("黒"), QT_TR_NOOP("ﾜｲﾌﾟ")}) {
    transition_->addItem(tr(kind));
  }
  transitionSeconds_ = combo(SettingCombo::TransitionUnits, 130, 187);
  label("秒", 168, 189, 15, 10);
  motion_ = check("ｽﾞｰﾑ・ﾊﾟﾝ", kIdMotion, 230, 189, 60, 10);
  below += kMotionRowHeight;
  label("《画像補正》", 5, 198, 55, 10);
  frame(2, 209, 296, 28);
  label("明るさ：", 12, 219, 35, 10);
  brightness_ = combo(SettingCombo::Brightness, 50, 217);
  label("ｺﾝﾄﾗｽﾄ：", 105, 219, 35, 10);
  contrast_ = combo(SettingCombo::Contrast, 145, 217);
  label("色の濃さ：", 195, 219, 45, 10);
  saturation_ = combo(SettingCombo::Saturation, 240, 217);
  // The slide group: the slide list, the order and the titles, the
  // captions, and the video file.
  label("《ｽﾗｲﾄﾞ・動画》", 5, 240, 80, 10);
  frame(2, 251, 296, 80);
  label("ｽﾗｲﾄﾞﾘｽﾄ：", 12, 258, 50, 10);
  slides_ = new QLineEdit(this);
  place(slides_, kIdSlides, 62, 257, 173, 11, true);
  button("参照...", kIdBrowseSlides, 240, 256, 50, 12);
  label("並び順：", 12, 273, 40, 10);
  choices("sort", kIdSort, 62, 271, 60);
  flag(QT_TR_NOOP("撮影日毎にﾀｲﾄﾙ分割"), "titlePerDay", kIdTitlePerDay, 130, 273, 95);
  flag(QT_TR_NOOP("ﾀｲﾄﾙｶｰﾄﾞ"), "titleCards", kIdTitleCards, 230, 273, 60);
  label("ｷｬﾌﾟｼｮﾝ：", 12, 288, 50, 10);
  choices("captions", kIdCaptions, 62, 286, 60);
  label("文字：", 130, 288, 28, 10);
  choices("captionText", kIdCaptionText, 158, 286, 60);
  flag(QT_TR_NOOP("字幕を表示"), "captionsOn", kIdCaptionsOn, 230, 288, 60);
  // The video file: the box, the file's path (empty: beside the output
  // folder, as <folder>.mp4) and its save dialog; then its size.
  makeVideo_ = check("動画ﾌｧｲﾙ(MP4)も作成する", kIdMakeVideo, 12, 303, 105, 10);
  videoPath_ = new QLineEdit(this);
  place(videoPath_, kIdVideoPath, 120, 302, 115, 11, true);
  button("参照...", kIdBrowseVideo, 240, 301, 50, 12);
  label("動画ｻｲｽﾞ：", 12, 318, 50, 10);
  choices("videoLines", kIdVideoSize, 62, 316, 60);
  label("行", 125, 318, 24, 10);
  flag(QT_TR_NOOP("動画のみ（DVDは作らない）"), "videoOnly", kIdVideoOnly, 150, 318, 120);
  below += kSlideGroupHeight;
  auto* defaultsButton = button("ﾃﾞﾌｫﾙﾄ設定(&D)", kIdDefaults, 25, 244, 65, 12);
  auto* helpButton = button("ﾍﾙﾌﾟ(&H)", kIdHelp, 100, 244, 50, 12);
  auto* createButton = button("DVDｲﾒｰｼﾞ作成(&G)", kIdCreate, 160, 244, 70, 12);
  auto* exitButton = button("終了(&X)", kIdExit, 240, 244, 50, 12);
  exitButton->setDefault(true);
  // Alt+H belongs to the Help menu: two owners of one shortcut make Qt fire
  // neither. The button keeps its label and is reached by Tab; Enter or
  // Space presses it.
  helpButton->setShortcut(QKeySequence());

  // The message table.
  connect(createButton, &QPushButton::clicked, this, &MyDialog::createImage);
  connect(static_cast<QPushButton*>(control(kIdBrowseInput)), &QPushButton::clicked, this, &MyDialog::browseInput);
  connect(static_cast<QPushButton*>(control(kIdBrowseOutput)), &QPushButton::clicked, this, &MyDialog::browseOutput);
  connect(static_cast<QPushButton*>(control(kIdBrowseMenuBackground)), &QPushButton::clicked, this,
          &MyDialog::browseMenuBackground);
  connect(browseMenuMusic_, &QPushButton::clicked, this, &MyDialog::browseMenuMusic);
  connect(menu_, &QCheckBox::toggled, this, &MyDialog::menuSwitch);
  connect(subFolders_, &QCheckBox::clicked, this, &MyDialog::subFolderSwitch);
  connect(burn_, &QCheckBox::clicked, this, &MyDialog::burnSwitch);
  connect(defaultsButton, &QPushButton::clicked, this, &MyDialog::defaults);
  connect(helpButton, &QPushButton::clicked, this, &MyDialog::help);
  connect(exitButton, &QPushButton::clicked, this, &MyDialog::exitCommand);
  connect(picturesButton, &QPushButton::clicked, this, &MyDialog::showPictures);
  connect(static_cast<QPushButton*>(control(kIdBrowseSlides)), &QPushButton::clicked, this, &MyDialog::browseSlides);
  connect(static_cast<QPushButton*>(control(kIdBrowseVideo)), &QPushButton::clicked, this, &MyDialog::browseVideo);
  // What changes the lengths: the music, the pictures taken, their time.
  for (QLineEdit* edit : {music_, input_}) connect(edit, &QLineEdit::textChanged, this, &MyDialog::scheduleLengths);
  for (QCheckBox* box : {subFolders_, titlePerFolder_, allFormats_, static_cast<QCheckBox*>(control(kIdFitToMusic)),
                         static_cast<QCheckBox*>(control(kIdTitlePerDay))}) {
    connect(box, &QCheckBox::toggled, this, &MyDialog::scheduleLengths);
  }
  connect(seconds_, &QComboBox::currentIndexChanged, this, &MyDialog::scheduleLengths);
  // A folder dropped on a folder field becomes its text; one dropped
  // anywhere else on the window is the input folder (MyFrameWindow).
  acceptFolderDrops(input_);
  acceptFolderDrops(output_);
  // A longer translation takes the free room of its row.
  makeRoomForTexts(this, du.x(2));
}

void MyDialog::showPictures() {
  if (app_.conversionActive) return;
  // The settings as the controls show them now, as a run would read them.
  JobSettings s = app_.settings;
  readFolderTexts(s.inputFolderText, s.outputFolderText);
  s.inputFolder = normalizeFolderPath(s.inputFolderText);
  readControls(s);
  delete pictureList_;
  // The window reads the pictures on a worker thread and says so.
  auto* window = new PictureListWindow(this, s, app_, listReaders_);
  window->setWindowFlag(Qt::Window);
  window->setAttribute(Qt::WA_DeleteOnClose);
  pictureList_ = window;
  // The list the window keeps becomes the slide list once it is changed
  // there (or once the window has read it and shows it); taken back with
  // the last undo.
  const QString kept = q(window->keptPath());
  auto useList = [this, kept](const QString& path) {
    if (!path.isEmpty()) slides_->setText(path);
    else if (slides_->text() == kept) slides_->clear();
  };
  connect(window, &PictureListWindow::keptListChanged, this, useList);
  window->show();
}

void MyDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    exitCommand();  // the Escape key is command 2 as well
    return;
  }
  QWidget::keyPressEvent(e);
}

void MyDialog::showSettings() {
  JobSettings& s = app_.settings;
  input_->setText(q(s.inputFolderText));
  output_->setText(q(s.outputFolderText));
  music_->setText(s.musicPaths.empty() ? QString() : q(s.musicPaths.front()));
  repairForDisplay(s);
  subFolders_->setChecked(s.subFolders);
  titlePerFolder_->setEnabled(s.subFolders);
  titlePerFolder_->setChecked(s.titlePerSubFolder);
  allFormats_->setChecked(s.allFormats);
  skipBad_->setChecked(s.skipBad);
  auto checkOne = [this](std::initializer_list<int> ids, int chosen) {
    for (int id : ids) static_cast<QAbstractButton*>(control(id))->setChecked(id == chosen);
  };
  checkOne({kIdQualityHigh, kIdQualityMiddle, kIdQualityLow},
           s.quality == Quality::High     ? kIdQualityHigh
           : s.quality == Quality::Middle ? kIdQualityMiddle
                                          : kIdQualityLow);
  checkOne({kIdTendencySharp, kIdTendencyMiddle, kIdTendencySoft},
           s.tendency == Tendency::Sharp    ? kIdTendencySharp
           : s.tendency == Tendency::Middle ? kIdTendencyMiddle
                                            : kIdTendencySoft);
  checkOne({kIdAspect4x3, kIdAspect16x9}, s.aspect == Aspect::Standard ? kIdAspect4x3 : kIdAspect16x9);
  checkOne({kIdTvNtsc, kIdTvPal}, s.tvSystem == TvStandard::Pal ? kIdTvPal : kIdTvNtsc);
  seconds_->setCurrentIndex(comboIndexOfValue(SettingCombo::DisplayUnits, s.displayUnits));
  overscan_->setCurrentIndex(comboIndexOfValue(SettingCombo::Overscan, s.overscanLines));
  strict_->setChecked(!s.strictMacroblockLimit);
  endless_->setChecked(s.endless);
  makeIso_->setChecked(s.makeIso);
  makeVideo_->setChecked(s.makeVideo);
  videoPath_->setText(q(s.videoPath));
  playerSafe_->setChecked(s.playerSafe);
  menu_->setChecked(s.menu);
  menuTitle_->setText(q(s.menuTitle));
  menuPhoto_->setChecked(s.menuStyle == MenuStyle::Photo);
  menuBackground_->setText(q(s.menuBackground));
  menuMusicFile_->setText(q(s.menuMusicFile));
  menuSwitch();
  transition_->setCurrentIndex(static_cast<int>(s.transition));
  transitionSeconds_->setCurrentIndex(comboIndexOfValue(SettingCombo::TransitionUnits, s.transitionUnits));
  motion_->setChecked(s.motion == Motion::PanZoom);
  burn_->setChecked(s.burn);
  burnDrive_->setEnabled(s.burn);
  if (s.burn) {
    listDrives();
  } else if (!drivesListed_) {
    burnDrive_->clear();  // the saved drive shows until the list is made
    if (!s.burnDrive.empty()) burnDrive_->addItem(q(s.burnDrive), q(s.burnDrive));
  }
  brightness_->setCurrentIndex(comboIndexOfValue(SettingCombo::Brightness, s.brightness));
  contrast_->setCurrentIndex(comboIndexOfValue(SettingCombo::Contrast, s.contrast));
  saturation_->setCurrentIndex(comboIndexOfValue(SettingCombo::Saturation, s.saturation));
  slides_->setText(q(s.slidesPath));
  for (const auto& [box, d] : flagBoxes_) box->setChecked(d->field.get(s) == 1);
  for (const auto& [box, d] : choiceBoxes_) {
    const int index = box->findData(d->field.get(s));
    box->setCurrentIndex(index >= 0 ? index : 0);
  }
  scheduleLengths();
}

void MyDialog::readFolderTexts(std::string& inputText, std::string& outputText) {
  inputText = s8(input_->text());
  outputText = s8(output_->text());
}

void MyDialog::readControls(JobSettings& s) {
  auto checked = [this](int id) { return static_cast<QAbstractButton*>(control(id))->isChecked(); };
  s.subFolders = checked(kIdSubFolders);
  s.titlePerSubFolder = checked(kIdTitlePerSubFolder);
  s.allFormats = checked(kIdAllFormats);
  s.skipBad = checked(kIdSkipBad);
  s.quality = checked(kIdQualityHigh) ? Quality::High : checked(kIdQualityMiddle) ? Quality::Middle : Quality::Low;
  s.tendency = checked(kIdTendencySharp) ? Tendency::Sharp : checked(kIdTendencyMiddle) ? Tendency::Middle : Tendency::Soft;
  s.aspect = checked(kIdAspect4x3) ? Aspect::Standard : Aspect::Wide;
  s.tvSystem = checked(kIdTvPal) ? TvStandard::Pal : TvStandard::Ntsc;
  s.displayUnits = comboValueOfIndex(SettingCombo::DisplayUnits, seconds_->currentIndex());
  setOverscan(s, comboValueOfIndex(SettingCombo::Overscan, overscan_->currentIndex()));
  s.strictMacroblockLimit = !checked(kIdAllowMacroblockExcess);
  s.endless = checked(kIdEndless);
  s.makeIso = checked(kIdMakeIso);
  s.makeVideo = checked(kIdMakeVideo);
  s.videoPath = s8(videoPath_->text());
  s.playerSafe = checked(kIdPlayerSafe);
  s.menu = checked(kIdMenu);
  // A heading the settings cannot hold (a control character) is left out.
  JobSettings heading;
  if (readSettingValue(*settingNamed("menuTitle"), heading, s8(menuTitle_->text()))) s.menuTitle = heading.menuTitle;
  s.menuStyle = checked(kIdMenuPhoto) ? MenuStyle::Photo : MenuStyle::Plain;
  s.menuBackground = s8(menuBackground_->text());
  s.menuMusicFile = s8(menuMusicFile_->text());
  s.transition = static_cast<Transition>(transition_->currentIndex());
  s.transitionUnits = comboValueOfIndex(SettingCombo::TransitionUnits, transitionSeconds_->currentIndex());
  s.motion = checked(kIdMotion) ? Motion::PanZoom : Motion::None;
  s.burn = checked(kIdBurn);
  if (drivesListed_) s.burnDrive = s8(burnDrive_->currentData().toString());
  s.brightness = comboValueOfIndex(SettingCombo::Brightness, brightness_->currentIndex());
  s.contrast = comboValueOfIndex(SettingCombo::Contrast, contrast_->currentIndex());
  s.saturation = comboValueOfIndex(SettingCombo::Saturation, saturation_->currentIndex());
  s.slidesPath = s8(slides_->text());
  for (const auto& [box, d] : flagBoxes_) d->field.set(s, box->isChecked() ? 1 : 0);
  for (const auto& [box, d] : choiceBoxes_) {
    if (box->currentIndex() >= 0) d->field.set(s, box->currentData().toInt());
  }
  // The row shows the first music path; further paths (from the settings
  // file) stay as long as the first is left as it is.
  const std::string music = s8(music_->text());
  if (s.musicPaths.empty() || s.musicPaths.front() != music) {
    s.musicPaths.clear();
    if (!music.empty()) s.musicPaths.push_back(music);
  }
}

bool MyDialog::canClose() {
  JobSettings& s = app_.settings;
  readFolderTexts(s.inputFolderText, s.outputFolderText);
  s.inputFolder = normalizeFolderPath(s.inputFolderText);
  s.outputFolder = normalizeFolderPath(s.outputFolderText);
  readControls(s);
  return !app_.conversionActive;
}

void MyDialog::createImage() { createDvdImage(app_, ws_, *this); }

void MyDialog::browse(QLineEdit* edit, std::string& text, const QString& caption) {
  if (app_.conversionActive) return;
  text = s8(edit->text());
  DstPathSelectDialog dialog(this, caption, q(text), q(app_.programFolder));
  if (dialog.exec() == QDialog::Accepted) {
    text = s8(dialog.selectedPath());
    edit->setText(q(text));
  }
}

void MyDialog::browseInput() { browse(input_, app_.settings.inputFolderText, tr("入力元フォルダ選択")); }
void MyDialog::browseOutput() { browse(output_, app_.settings.outputFolderText, tr("出力先フォルダ選択")); }

void MyDialog::browseMenuBackground() {
  if (app_.conversionActive) return;
  const QString chosen = choosePicture(menuBackground_->text());
  if (!chosen.isEmpty()) menuBackground_->setText(chosen);
}

void MyDialog::browseMenuMusic() {
  if (app_.conversionActive) return;
  const QString chosen = chooseMusic(menuMusicFile_->text());
  if (!chosen.isEmpty()) menuMusicFile_->setText(chosen);
}

void MyDialog::menuSwitch() {
  const bool on = menu_->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{menuMusic_, menuMusicFile_, browseMenuMusic_}) w->setEnabled(on);
}

void MyDialog::browseMusic() {
  if (app_.conversionActive) return;
  const QString chosen = chooseMusic(music_->text());
  if (!chosen.isEmpty()) music_->setText(chosen);
}

void MyDialog::browseMusicFolder() {
  if (app_.conversionActive) return;
  const QString chosen = chooseMusicFolder(music_->text());
  if (!chosen.isEmpty()) music_->setText(chosen);
}

void MyDialog::browseSlides() {
  if (app_.conversionActive) return;
  const QString chosen = chooseSlides(slides_->text());
  if (!chosen.isEmpty()) slides_->setText(chosen);
}

void MyDialog::browseVideo() {
  if (app_.conversionActive) return;
  const QString chosen = chooseVideo(videoPath_->text());
  if (!chosen.isEmpty()) videoPath_->setText(chosen);
}

void MyDialog::scheduleLengths() { lengthTimer_.start(); }

void MyDialog::measureLengths() {
  // The settings as the controls show them, as a run would read them.
  JobSettings s = app_.settings;
  readFolderTexts(s.inputFolderText, s.outputFolderText);
  s.inputFolder = s.inputFolderText.empty() ? std::string() : normalizeFolderPath(s.inputFolderText);
  readControls(s);
  if (s.musicPaths.empty()) {
    ++lengthRequest_;  // a measure still under way is of no use now
    showLengths(ShowLengths{});
    return;
  }
  const int request = ++lengthRequest_;
  const bool japanese = app_.language == platform::Language::Japanese;
  lengthPool_.clear();  // a measure not yet begun is of no use now
  lengthPool_.start([this, s, request, japanese] {
    // The scan's lists in a folder of their own: the picture list window
    // and a run use the program's folder.
    QTemporaryDir work;
    const ShowLengths lengths = work.isValid() ? measureShow(s, s8(work.path()) + "/", japanese) : ShowLengths{};
    QMetaObject::invokeMethod(
        this, [this, request, lengths] {
          if (request == lengthRequest_) showLengths(lengths);
        },
        Qt::QueuedConnection);
  });
}

void MyDialog::showLengths(const ShowLengths& l) {
  if (!l.hasMusic) {
    musicLength_->clear();
    return;
  }
  const QString music = l.musicResult != kMusicOk
                            ? tr("読めません")
                            : q(lengthText(l.musicFrames * 1000 / kAudioSampleRate));
  const QString show = l.showUnits < 0 ? QStringLiteral("-:--") : q(lengthText(l.showUnits * 500));
  musicLength_->setText(tr("音楽 %1 / ｽﾗｲﾄﾞ %2").arg(music, show));
}

QString MyDialog::lengthLine() const { return musicLength_->text(); }

void MyDialog::waitForLengths() {
  lengthTimer_.stop();
  measureLengths();
  lengthPool_.waitForDone();
  QCoreApplication::sendPostedEvents(this);
}

void MyDialog::subFolderSwitch() {
  app_.settings.subFolders = subFolders_->isChecked();
  titlePerFolder_->setEnabled(app_.settings.subFolders);
}

void MyDialog::burnSwitch() {
  burnDrive_->setEnabled(burn_->isChecked());
  if (burn_->isChecked()) listDrives();
}

void MyDialog::listDrives() {
  if (drivesListed_) return;
  drivesListed_ = true;
  const std::string saved = app_.settings.burnDrive;
  setWaitCursor(true);
  const std::vector<DriveInfo> drives = findDrives();
  setWaitCursor(false);
  burnDrive_->clear();
  bool savedListed = saved.empty();
  for (const DriveInfo& d : drives) {
    burnDrive_->addItem(q(d.address), q(d.address));
    burnDrive_->setItemData(burnDrive_->count() - 1, q(driveLine(d, app_.messages)), Qt::ToolTipRole);
    savedListed = savedListed || d.address == saved;
  }
  // A drive saved before (or named by hand in stillmux.ini) stays a choice.
  if (!savedListed) burnDrive_->insertItem(0, q(saved), q(saved));
  if (burnDrive_->count() == 0) burnDrive_->addItem(tr("(ﾄﾞﾗｲﾌﾞなし)"), QString());
  const int index = burnDrive_->findData(q(saved));
  burnDrive_->setCurrentIndex(index >= 0 ? index : 0);
}

void MyDialog::defaults() {
  if (app_.conversionActive) return;
  setDialogDefaults(app_.settings);
  const QString inText = input_->text(), outText = output_->text(), musicText = music_->text();
  const QString slidesText = slides_->text(), videoText = videoPath_->text(), menuMusicText = menuMusicFile_->text();
  showSettings();
  input_->setText(inText);  // the folder edits keep what they show
  output_->setText(outText);
  music_->setText(musicText);
  slides_->setText(slidesText);  // and so do the paths
  videoPath_->setText(videoText);
  menuMusicFile_->setText(menuMusicText);
}

void MyDialog::help() {
  const char* guide = app_.language == platform::Language::English ? "README_EN.HTM" : "README.HTM";
  openHelp(q(app_.dataFolder + guide));
}

void MyDialog::versionDialog() {
  if (app_.conversionActive) return;
  AboutDialog about(this);
  about.exec();
}

void MyDialog::exitCommand() {
  if (app_.conversionActive) return;
  if (requestClose) requestClose();
}

void MyDialog::showMessage(const std::string& text, const char* caption, MessageIcon icon) {
  DialogMessageBox box(icon == MessageIcon::Information ? QMessageBox::Information
                       : icon == MessageIcon::Question  ? QMessageBox::Question
                                                        : QMessageBox::Warning,
                       QString::fromUtf8(caption), q(text), QMessageBox::Ok, this);
  box.exec();
}

bool MyDialog::askYesNo(const std::string& text, const char* caption) {
  DialogMessageBox box(QMessageBox::Question, QString::fromUtf8(caption), q(text), QMessageBox::Yes | QMessageBox::No,
                       this);
  return box.exec() == QMessageBox::Yes;
}

void MyDialog::setWaitCursor(bool wait) {
  if (wait && !waitCursor_) QApplication::setOverrideCursor(Qt::WaitCursor);
  if (!wait && waitCursor_) QApplication::restoreOverrideCursor();
  waitCursor_ = wait;
}

ProgressSink& MyDialog::openProgress(const std::string& caption) {
  closeProgress();
  progress_ = new ProgressDialog(this, app_.cancelRequested, &app_.messages);
  progress_->setCaption(caption);
  progress_->show();
  // The frame and the empty bar appear now, not with the first picture:
  // the window system shows a new window a moment later (and the run does
  // not look at window messages again until its first picture is loaded),
  // so wait for that, half a second at most. User input waits: no command
  // may start before the run is marked active.
  QEventLoop waiting;
  QElapsedTimer clock;
  clock.start();
  QTimer poll;
  poll.setInterval(5);
  connect(&poll, &QTimer::timeout, &waiting, [&] {
    const QWindow* w = progress_->windowHandle();
    if ((w && w->isExposed()) || clock.elapsed() > 500) waiting.quit();
  });
  poll.start();
  waiting.exec(QEventLoop::ExcludeUserInputEvents);
  progress_->repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  return *progress_;
}

void MyDialog::closeProgress() {
  if (!progress_) return;
  delete progress_;
  progress_ = nullptr;
}

}  // namespace smx::app
