/*
 * Reads a show's pictures and titles from a slide list or a folder scan and lets a dialog reorder,
 * time, caption and preview them. An edit copies slides_, alters the copy and hands it to
 * change(), whose undo command applies it through showSlides(); that one path rebuilds the rows,
 * saves the kept list and asks for thumbnails and a size estimate. The scan, the decoding and the
 * estimate run on worker threads and come back to the GUI thread as queued calls. Pictures are
 * known by a number counted from 0 across the titles, so a number holds only until the next
 * change.
 */
#include "app/picture_list.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/ui_common.h"
#include "job/input_list.h"
#include "job/menu_build.h"
#include "job/disc_output.h"
#include "job/disc_profile.h"
#include "job/production.h"
#include "job/run_messages.h"
#include "job/still_pipeline.h"
#include "job/title_names.h"

namespace smx::app {

namespace {
constexpr int kThumbnailSize = 256;  // the standard's "large" size
// The decode's limits: the converter picks the smallest reduced scale
// (down to 1/8) that still covers them, so a 24-megapixel photo decodes at
// about a sixteenth of its pixels.
constexpr int kDecodeLimit = 1024;

// The percent-encoded form of the local path. The thumbnail's file name is hashed from this text
// and the text is stored inside the thumbnail too, so both uses must go through this one function.
QString fileUri(const std::string& path) {
  return QString::fromLatin1(QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded());
}

// Whole seconds since the epoch as decimal text, to be compared as a string with the text stored
// in a cached thumbnail.
QString modificationTime(const std::string& path) {
  return QString::number(QFileInfo(QString::fromStdString(path)).lastModified().toSecsSinceEpoch());
}

// Decodes through the converter within kDecodeLimit (its bottom-up BGR
// rows); BMP files, which the converter does not take, through Qt.
QImage decodeReduced(const std::string& path, const JpegConverter& converter) {
  // Without the converter's entry point every format goes to Qt, at full size; thumbnailFor() then
  // does the whole reduction.
  const PictureKind kind = pictureKindOf(path.c_str());
  if (kind == PictureKind::Bmp || !converter.pictureToBuffer) return QImage(QString::fromStdString(path));
  // Room for the largest picture the two limits passed below allow, so one buffer size serves
  // whatever scale the converter picks.
  const std::size_t bufferSize = static_cast<std::size_t>(stride24(kDecodeLimit)) * kDecodeLimit;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[bufferSize]);
  int width = 0, height = 0;
  // A failed call and an empty size are treated alike: the null image tells thumbnailFor() that
  // there is nothing to keep.
  if (converter.pictureToBuffer(path.c_str(), SMX_FORMAT_ANY, kDecodeLimit, kDecodeLimit, buffer.get(), bufferSize,
                                &width, &height) != 0 ||
      width <= 0 || height <= 0) {
    return QImage();
  }
  QImage image(width, height, QImage::Format_RGB888);
  const int stride = stride24(width);
  for (int y = 0; y < height; ++y) {
    // The first output row is the last one in the buffer: with a height of 480, y = 0 reads row
    // 479 and y = 479 reads row 0. The step is the padded stride, not 3 * width.
    const unsigned char* src = buffer.get() + static_cast<std::size_t>(height - 1 - y) * stride;
    unsigned char* dst = image.scanLine(y);
    for (int x = 0; x < width; ++x) {
      // Swaps the first and third byte of each pixel, from BGR to the RGB order that Format_RGB888
      // expects.
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  return image;
}
}  // namespace

// Runs the same input scan as a job, into two temporary list files in workFolder, then reads the
// picture list back and deals the pictures out to the titles of the plan. workFolder is joined by
// plain concatenation, so it must end with a slash. With a result of 0 or less, the listing
// carries only that result.
PictureListing listPictures(const JobSettings& settings, const std::string& workFolder, bool japanese) {
  PictureListing listing;
  const std::string listPath = workFolder + "TMP_VIEW.lst";
  const std::string dirPath = workFolder + "TMP_VIEWDIR.lst";
  MenuJob names;  // the titles' names as the menus give them
  names.settings = settings;
  names.japanese = japanese;
  // On the heap, so that the scan tables take no room on the stack of the worker thread that may
  // call this.
  auto tables = std::make_unique<InputScanTables>();
  listing.result = buildInputLists(settings, settings.inputFolder, listPath, dirPath, names.plan, *tables);
  if (listing.result > 0) {
    if (std::FILE* f = std::fopen(listPath.c_str(), "r")) {
      bool endLine = false;
      names.pictures = readPictureList(f, endLine);
      std::fclose(f);
    }
    // left counts the pictures still due to the current title. With sizes 2 and 3, pictures 0 and
    // 1 go to title 0, left reaches 0, and picture 2 moves on to title 1 with left = 3. The loop
    // also steps over titles of size 0. Pictures beyond the plan's total stay with the last title,
    // as left then runs below 0.
    int title = 0, left = names.plan.titleCount > 0 ? names.plan.titleSizes[0] : 0;
    for (const std::string& p : names.pictures) {
      while (left == 0 && title + 1 < names.plan.titleCount) left = names.plan.titleSizes[++title];
      listing.pictures.push_back({p, title});
      --left;
    }
    // Needs names.pictures and names.plan both filled, so the labels come after the list has been
    // read.
    for (int t = 0; t < names.plan.titleCount; ++t) listing.titleNames.push_back(titleLabel(names, t));
  }
  // Removed whatever the scan's result was, so a failed scan leaves no list behind either.
  platform::removeFile(listPath);
  platform::removeFile(dirPath);
  return listing;
}

// The shared thumbnail folder of the desktop. An XDG_CACHE_HOME that is unset, empty or relative
// is passed over for ~/.cache. The result ends with a slash, which thumbnailPathFor() relies on.
std::string thumbnailCacheFolder() {
  QString base = qEnvironmentVariable("XDG_CACHE_HOME");
  if (!QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.cache");
  return (base + QStringLiteral("/thumbnails/large/")).toStdString();
}

// The MD5 of the picture's URI in hex names the file, as the freedesktop thumbnail standard has
// it, so other programs find the same thumbnail.
std::string thumbnailPathFor(const std::string& picturePath) {
  const QByteArray md5 = QCryptographicHash::hash(fileUri(picturePath).toUtf8(), QCryptographicHash::Md5).toHex();
  return thumbnailCacheFolder() + md5.toStdString() + ".png";
}

// Returns the cached thumbnail if it still belongs to the picture, else decodes, scales down and
// caches a new one. A null image means the picture could not be decoded, and nothing is cached for
// it. Only QImage is used, never QPixmap, because requestThumbnails() calls this from worker
// threads.
QImage thumbnailFor(const std::string& picturePath, const JpegConverter& converter) {
  const QString uri = fileUri(picturePath), mtime = modificationTime(picturePath);
  const QString cached = QString::fromStdString(thumbnailPathFor(picturePath));
  // Both stored texts must match: the URI rules out a file made for another path, and the time
  // rules out a picture that has changed since. A thumbnail failing either test is replaced at the
  // same path below.
  if (QImage kept(cached); !kept.isNull() && kept.text(QStringLiteral("Thumb::URI")) == uri &&
                           kept.text(QStringLiteral("Thumb::MTime")) == mtime) {
    return kept;
  }
  const QImage decoded = decodeReduced(picturePath, converter);
  if (decoded.isNull()) return QImage();
  // Only ever scaled down: 1024 x 768 becomes 256 x 192, while a 200 x 100 picture is kept at its
  // own size.
  QImage thumbnail = decoded.width() > kThumbnailSize || decoded.height() > kThumbnailSize
                         ? decoded.scaled(kThumbnailSize, kThumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                         : decoded;
  // Set before saving, so that they go into the PNG as text entries; without them the test above
  // would reject the file the next time and decode again.
  thumbnail.setText(QStringLiteral("Thumb::URI"), uri);
  thumbnail.setText(QStringLiteral("Thumb::MTime"), mtime);
  // The folder private to the user, the file written whole or not at all.
  if (QDir().mkpath(QString::fromStdString(thumbnailCacheFolder()))) {
    QFile::setPermissions(QString::fromStdString(thumbnailCacheFolder()),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile out(cached);
    if (out.open(QIODevice::WriteOnly)) {
      out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
      // commit() is what puts the file in place. When the encoding fails it is not reached, and
      // QSaveFile drops its temporary file. A cache that cannot be written costs only the next
      // decode, as the thumbnail is returned all the same.
      if (thumbnail.save(&out, "PNG")) out.commit();
    }
  }
  return thumbnail;
}

namespace {
// The list's own pictures on their way from one row to another: the
// window's address and the pictures' numbers.
constexpr char kSlidesMime[] = "application/x-stillmux-slides";
constexpr int kPreviewHeight = 240;
constexpr char kEstimateFolder[] = "TMP_LIST/";  // in the program's own folder

QString q8(const std::string& s) { return QString::fromStdString(s); }

// The transitions by their Transition codes.
const char* const kTransitionNames[] = {QT_TRANSLATE_NOOP("smx::app::PictureListWindow", "なし"),
                                        QT_TRANSLATE_NOOP("smx::app::PictureListWindow", "クロスフェード"),
                                        QT_TRANSLATE_NOOP("smx::app::PictureListWindow", "黒を挟む"),
                                        QT_TRANSLATE_NOOP("smx::app::PictureListWindow", "ワイプ")};

// Display times are whole half seconds, so text needs no floating point: 5 units give "2.5" and 4
// give "2.0".
QString secondsText(int32_t units) {
  return units % 2 ? QStringLiteral("%1.5").arg(units / 2) : QStringLiteral("%1.0").arg(units / 2);
}

// A caption as the list holds it: at most two lines, no other control
// character.
std::string captionOf(const QString& text) {
  QString clean;
  int breaks = 0;
  for (const QChar c : text) {
    if (c == QLatin1Char('\n')) {
      // The second line break ends the caption and drops what follows: "a\nb\nc" becomes "a\nb".
      if (++breaks > 1) break;
      clean += c;
    } else if (c.unicode() >= 0x20 && c.unicode() != 0x7F) {
      clean += c;
    }
  }
  return clean.toStdString();
}

// One undoable step, holding the whole slide list and the selection on both sides of the change.
// Undo and redo therefore need no inverse operation; they show one list or the other.
class SlideChange : public QUndoCommand {
 public:
  SlideChange(PictureListWindow* window, const QString& text, SlideList before, SlideList after,
              std::vector<int> selectBefore, std::vector<int> selectAfter, int mergeId)
      : QUndoCommand(text),
        window_(window),
        before_(std::move(before)),
        after_(std::move(after)),
        selectBefore_(std::move(selectBefore)),
        selectAfter_(std::move(selectAfter)),
        mergeId_(mergeId) {}
  void undo() override { window_->showSlides(before_, selectBefore_); }
  // QUndoStack::push() calls redo() at once, so pushing the command is also what carries out the
  // change the first time.
  void redo() override { window_->showSlides(after_, selectAfter_); }
  int id() const override { return mergeId_; }
  // Typing into one caption, or stepping one time, is one step.
  bool mergeWith(const QUndoCommand* other) override {
    // The cast holds because QUndoStack asks only commands with equal ids, and the commands pushed
    // here are all of this class.
    const auto* o = static_cast<const SlideChange*>(other);
    // Only changes to the same pictures are joined. before_ stays that of the first change and
    // after_ becomes that of the latest, so typing "abc" into one caption is undone in one go,
    // while typing into another picture's caption starts a new step.
    if (o->selectAfter_ != selectAfter_) return false;
    after_ = o->after_;
    return true;
  }

 private:
  PictureListWindow* window_;
  SlideList before_, after_;
  std::vector<int> selectBefore_, selectAfter_;
  int mergeId_;
};

// The list: the rows are the window's; a drop is handed to it, which
// rebuilds the rows, so the view itself never moves or removes one.
class SlideListView : public QListWidget {
 public:
  explicit SlideListView(PictureListWindow* window) : QListWidget(window), window_(window) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  }

 protected:
  QStringList mimeTypes() const override { return {QString::fromLatin1(kSlidesMime), QStringLiteral("text/uri-list")}; }
  // Packs the dragged pictures twice: as their numbers for a move within this window, and as file
  // URLs for everyone else. The private data reads like "<address> 3 4 7".
  QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override {
    auto* mime = new QMimeData;
    // The address lets dropAt() tell its own drag from that of another picture list window, whose
    // numbers would mean other pictures; such a drag is taken by its URLs instead.
    QByteArray numbers = QByteArray::number(reinterpret_cast<quintptr>(window_));
    QList<QUrl> urls;
    for (QListWidgetItem* item : items) {
      const int k = window_->pictureOfRow(row(item));
      // Headings have no picture number and do not travel.
      if (k < 0) continue;
      numbers += ' ' + QByteArray::number(k);
      urls << QUrl::fromLocalFile(q8(slideAt(window_->slides(), k).fullPath));
    }
    mime->setData(QString::fromLatin1(kSlidesMime), numbers);
    mime->setUrls(urls);  // for file managers and other programs
    return mime;
  }
  bool dropMimeData(int index, const QMimeData* mime, Qt::DropAction) override { return window_->dropAtRow(mime, index); }
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }
  // Works out the place from the row under the pointer and leaves the change to the window. The
  // base class's handler is not called, so the view's closing steps are done at the end here.
  void dropEvent(QDropEvent* e) override {
    const QModelIndex at = indexAt(e->position().toPoint());
    // Below the last row there is no valid index; count() is out of range on purpose, and
    // spotOfRow() turns it into the end of the last title.
    SlideSpot spot = window_->spotOfRow(at.isValid() ? at.row() : count());
    // spotOfRow() gives the place before a picture, so a drop on its lower edge needs the place
    // after it. If the title starts at picture 3 and the drop is below picture 5, the index is 5 -
    // 3 + 1 = 3. A heading keeps the start of its title.
    if (at.isValid() && dropIndicatorPosition() == QAbstractItemView::BelowItem) {
      const int k = window_->pictureOfRow(at.row());
      if (k >= 0) {
        spot.title = titleOfSlide(window_->slides(), k);
        spot.index = k - firstSlideOf(window_->slides(), spot.title) + 1;
      }
    }
    window_->dropAt(e->mimeData(), spot);
    // Copy, so that the drag's end takes no row away.
    e->setDropAction(Qt::CopyAction);
    e->accept();
    setState(QAbstractItemView::NoState);
    viewport()->update();
  }

 private:
  PictureListWindow* window_;
};

// The display time edited in place.
class TimeDelegate : public QStyledItemDelegate {
 public:
  explicit TimeDelegate(PictureListWindow* window) : QStyledItemDelegate(window), window_(window) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    // A heading has no time; returning null keeps an editor from opening there, so the two
    // functions below see picture rows only.
    if (window_->pictureOfRow(index.row()) < 0) return nullptr;
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(kMinSlideUnits / 2.0, kMaxSlideUnits / 2.0);
    box->setSingleStep(0.5);
    box->setDecimals(1);
    box->setSuffix(PictureListWindow::tr(" 秒"));
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    const int k = window_->pictureOfRow(index.row());
    const SlidePicture& p = slideAt(window_->slides(), k);
    // Shows the time in force, which for a picture without one of its own is the default from the
    // settings.
    static_cast<QDoubleSpinBox*>(editor)->setValue(window_->unitsOf(p) / 2.0);
  }
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    const int k = window_->pictureOfRow(index.row());
    // Seconds back to half-second units, rounded: 2.5 becomes 5. Nothing is written to the item
    // model; the time goes through setTimes(), so it can be undone and saved like other changes.
    const int units = static_cast<int>(std::lround(static_cast<QDoubleSpinBox*>(editor)->value() * 2));
    // After the editor has gone: the change rebuilds the rows.
    QMetaObject::invokeMethod(window_, [w = window_, k, units] { w->setTimes({k}, units); }, Qt::QueuedConnection);
  }
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // The editor sits at the right end of the row, at most 110 pixels wide, and leaves the rest of
    // the row's text in view.
    const int width = std::min(option.rect.width(), 110);
    editor->setGeometry(option.rect.right() - width, option.rect.top(), width, option.rect.height());
  }

 private:
  PictureListWindow* window_;
};

// Drops of folders onto a line edit, or onto a widget whose drops go to
// it: the folder (or the dropped file's folder) becomes its text.
class FolderDropFilter : public QObject {
 public:
  FolderDropFilter(QObject* parent, QLineEdit* edit) : QObject(parent), edit_(edit) {}
  // Returning true keeps the event from the watched widget, and false lets the widget treat it as
  // usual.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::DragEnter && e->type() != QEvent::DragMove && e->type() != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(e);
    const QString folder = droppedFolder(drop->mimeData());
    if (folder.isEmpty()) return false;  // text: the line edit's own
    // Consumed as well as refused, so the watched widget does not get to handle the drop in its
    // own way.
    if (!edit_->isEnabled() || edit_->isReadOnly()) {
      drop->ignore();
      return true;
    }
    // Enter and move events have to be accepted too, or Qt would not deliver the drop itself.
    drop->acceptProposedAction();
    if (e->type() == QEvent::Drop) {
      edit_->setText(folder);
      edit_->setFocus();
    }
    return true;
  }

 private:
  QLineEdit* edit_;
  // Looks at the first URL only. An empty string means no local file or folder that exists.
  static QString droppedFolder(const QMimeData* mime) {
    if (!mime->hasUrls() || mime->urls().isEmpty() || !mime->urls().front().isLocalFile()) return QString();
    const QFileInfo info(mime->urls().front().toLocalFile());
    if (info.isDir()) return info.absoluteFilePath();
    return info.exists() ? info.absolutePath() : QString();
  }
};
}  // namespace

void acceptFolderDrops(QLineEdit* edit) { passFolderDrops(edit, edit); }

// The filter belongs to area and holds a bare pointer to edit, so edit must live as long as area
// can receive drops.
void passFolderDrops(QWidget* area, QLineEdit* edit) {
  area->setAcceptDrops(true);
  area->installEventFilter(new FolderDropFilter(area, edit));
}

// Where the list for an input folder is kept: in the folder itself if it can be written, else in
// the user's state folder. An empty or relative input gives an empty path, which the window takes
// as "do not save". A folder that does not exist also leads to the state folder.
std::string keptSlideListPath(const std::string& inputText) {
  if (inputText.empty() || inputText[0] != '/') return std::string();
  // One file for every spelling of the folder, as the run reads it.
  const std::string inputFolder = normalizeFolderPath(platform::lexicallyCanonical(inputText));
  const QString folder = q8(inputFolder);
  const QFileInfo info(folder);
  if (info.isDir() && info.isWritable()) return inputFolder + "stillmux.slides";
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (!QDir::isAbsolutePath(state)) state = QDir::homePath() + QStringLiteral("/.local/state");
  // The folder's name makes the file recognisable, and the 16 hex digits of the full path's MD5
  // keep two folders of the same name apart. For "/" there is no name, hence "root".
  QString name = QFileInfo(q8(withoutTrailingSeparator(inputFolder))).fileName();
  if (name.isEmpty()) name = QStringLiteral("root");
  const QByteArray md5 = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Md5).toHex().left(16);
  return (state + QStringLiteral("/stillmux/") + name + QLatin1Char('-') + QString::fromLatin1(md5) +
          QStringLiteral(".slides"))
      .toStdString();
}

// Builds the widgets and their connections, then starts the reading on the caller's pool. The
// window stands empty and locked until showRead() runs.
PictureListWindow::PictureListWindow(QWidget* parent, const JobSettings& settings, const AppState& app,
                                     QThreadPool& readers)
    : QDialog(parent), settings_(settings), app_(app) {
  setObjectName("picture-list");
  setWindowTitle(tr("画像一覧"));
  setFont(gothicFont());
  // A library that does not open is no error here.
  if (library_.open(app.converterLibrary)) loadConverterEntryPoints(library_, converter_);
  converter_.everyFormat = true;  // a slide list takes every picture format

  // The list kept for the folder; the show itself is read off the GUI
  // thread once the window stands (a folder of thousands of pictures).
  keptPath_ = keptSlideListPath(settings.inputFolder);

  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  layout->addLayout(left, 3);
  list_ = new SlideListView(this);
  list_->setIconSize(QSize(96, 96));
  list_->setUniformItemSizes(false);
  list_->setItemDelegate(new TimeDelegate(this));
  left->addWidget(list_);
  summary_ = new QLabel(this);
  summary_->setObjectName("summary");
  left->addWidget(summary_);
  reading_ = new QProgressBar(this);
  reading_->setObjectName("reading");
  reading_->setRange(0, 0);  // busy: the count is not known before the scan ends
  reading_->setTextVisible(false);
  left->addWidget(reading_);
  size_ = new QLabel(this);
  size_->setObjectName("disc-size");
  left->addWidget(size_);
  keptLabel_ = new QLabel(this);
  keptLabel_->setObjectName("kept");
  keptLabel_->setWordWrap(true);
  keptLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  left->addWidget(keptLabel_);

  auto* panel = new QVBoxLayout;
  layout->addLayout(panel, 2);
  selection_ = new QLabel(this);
  panel->addWidget(selection_);
  auto* form = new QFormLayout;
  panel->addLayout(form);
  time_ = new QDoubleSpinBox(this);
  time_->setObjectName("time");
  // The range starts at 0 although no picture lasts that long: a spin box shows its special text
  // at its minimum, so 0 stands for "the default", the same meaning units = 0 has in the list.
  time_->setRange(0, kMaxSlideUnits / 2.0);
  time_->setSingleStep(0.5);
  time_->setDecimals(1);
  time_->setSuffix(tr(" 秒"));
  time_->setSpecialValueText(tr("既定（%1 秒）").arg(secondsText(settings.displayUnits)));
  form->addRow(tr("表示時間(&T)："), time_);
  caption_ = new QPlainTextEdit(this);
  caption_->setObjectName("caption");
  caption_->setTabChangesFocus(true);
  caption_->setFixedHeight(caption_->fontMetrics().lineSpacing() * 3 + 12);
  form->addRow(tr("字幕(&C)："), caption_);
  transition_ = new QComboBox(this);
  transition_->setObjectName("transition");
  // Entry 0 is the default and entry i + 1 is the transition with code i. The handler below takes
  // the 1 off again, so the default becomes -1.
  transition_->addItem(tr("既定（%1）").arg(tr(kTransitionNames[static_cast<int>(settings.transition)])));
  for (const char* name : kTransitionNames) transition_->addItem(tr(name));
  transition_->setToolTip(tr("この画像からタイトルの次の画像へ（長さは全体の設定）"));
  form->addRow(tr("トランジション(&R)："), transition_);
  preview_ = new QLabel(this);
  preview_->setObjectName("preview");
  preview_->setAlignment(Qt::AlignCenter);
  preview_->setMinimumSize(kPreviewHeight * 16 / 9, kPreviewHeight);
  preview_->setToolTip(tr("ディスクの画面（赤い枠の外はテレビで切れることがあります）"));
  panel->addWidget(preview_);
  play_ = new QPushButton(tr("再生(&P)"), this);
  play_->setObjectName("play");
  panel->addWidget(play_);
  panel->addStretch(1);
  resize(1000, 640);

  // Undo and redo for the whole window; Delete only in the list (in the
  // caption it deletes a character).
  QAction* undo = undo_.createUndoAction(this, tr("元に戻す"));
  undo->setShortcut(QKeySequence::Undo);
  addAction(undo);
  QAction* redo = undo_.createRedoAction(this, tr("やり直し"));
  // The platform's own redo keys come first; of the two combinations here, those it lacks are
  // added, so both work everywhere.
  QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
  for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}) {
    if (!redoKeys.contains(key)) redoKeys << key;
  }
  redo->setShortcuts(redoKeys);
  addAction(redo);
  auto* remove = new QAction(tr("一覧から外す"), list_);
  remove->setShortcut(QKeySequence::Delete);
  remove->setShortcutContext(Qt::WidgetShortcut);
  list_->addAction(remove);
  connect(remove, &QAction::triggered, this, &PictureListWindow::removeSelected);

  connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
    updatePanel();
    requestPreview();
  });
  // updatePanel() sets these fields as well, and that raises the same signals. updatingPanel_
  // tells the two apart; without it, merely selecting a picture would be stored as an edit.
  connect(time_, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
    if (!updatingPanel_) setTimes(selectedPictures(), static_cast<int32_t>(std::lround(seconds * 2)));
  });
  connect(caption_, &QPlainTextEdit::textChanged, this, [this] {
    if (!updatingPanel_) setCaptions(selectedPictures(), captionOf(caption_->toPlainText()));
  });
  connect(transition_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!updatingPanel_ && index >= 0) setTransitions(selectedPictures(), index - 1);
  });
  connect(play_, &QPushButton::clicked, this, &PictureListWindow::togglePlay);
  // The tick only sets how often the picture is redrawn. The position comes from playClock_, so
  // late ticks do not slow the show down.
  playTimer_.setInterval(40);
  connect(&playTimer_, &QTimer::timeout, this, &PictureListWindow::playStep);

  // Half the processor's threads at most, and never fewer than one.
  pool_.setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
  // One thread, so the previews run one after another and never share TMP_PREVIEW.bmp at the same
  // time.
  previewPool_.setMaxThreadCount(1);
  // Nothing can be changed before the show is read.
  editable_ = false;
  list_->setDragEnabled(false);
  list_->setAcceptDrops(false);
  summary_->setText(tr("画像を読み込んでいます…"));
  updatePanel();
  // The scan's list files in a folder of its own. A window closed during
  // its scan leaves the scan to end on its own; the read show comes back
  // to the window only if it is still there.
  // The worker holds copies only: the window and the program's state may go
  // before it ends.
  const std::string kept = keptPath_;
  const bool japanese = app.language == platform::Language::Japanese;
  // The pointer is tested on the GUI thread, inside the queued call, where the window is also
  // destroyed; so it cannot go away between the test and the use.
  const QPointer<PictureListWindow> window(this);
  readers.start([window, settings, kept, japanese, messages = app.messages] {
    QTemporaryDir work;
    // If the temporary folder could not be made, an empty path is passed, and a scan that turns
    // out to be needed reports failure instead of writing elsewhere.
    auto read = std::make_shared<PictureShow>(
        readPictureShow(settings, kept, work.isValid() ? work.path().toStdString() + '/' : std::string(), japanese, messages));
    QMetaObject::invokeMethod(qApp, [window, read] {
      if (window) window->showRead(std::move(*read));
    }, Qt::QueuedConnection);
  });
}

// Picks the source of the show: the slide list named in the settings, else the kept list, else a
// scan of the input folder. A list that cannot be read leaves its message in problem and the scan
// is shown in its place. It touches no window and so can run on any thread.
PictureShow readPictureShow(const JobSettings& settings, const std::string& keptPath, const std::string& workFolder,
                            bool japanese, const platform::MessageCatalog& messages) {
  PictureShow show;
  show.keptExisted = !keptPath.empty() && platform::fileExists(keptPath);
  SlideListProblem problem;
  // The slide list the settings name comes first: it is what the run takes.
  if (!settings.slidesPath.empty()) {
    show.fromList = readSlideList(settings.slidesPath, show.slides, problem);
    if (!show.fromList) show.problem = slideListProblemText(problem, messages);
  } else if (show.keptExisted) {
    show.fromList = readSlideList(keptPath, show.slides, problem);
    // Only the kept list sets this; showRead() then announces it as the slide list to use.
    show.showsKept = show.fromList;
    if (!show.fromList) {
      // Not overwritten: the user may mend it by hand.
      show.keptUnreadable = true;
      show.problem = slideListProblemText(problem, messages);
    }
  }
  if (show.fromList) {
    // A list has no scan result, so the picture count stands in for it and keeps the meaning that
    // above 0 is success.
    show.listing.result = slideCount(show.slides);
    for (std::size_t t = 0; t < show.slides.titles.size(); ++t) {
      for (const SlidePicture& p : show.slides.titles[t].pictures) {
        show.listing.pictures.push_back({p.fullPath, static_cast<int>(t)});
      }
    }
    return show;
  }
  // Drops whatever a failed read left in the list before the scan's pictures go in.
  show.slides = SlideList{};
  if (workFolder.empty()) {
    show.listing.result = kListPictureListFailed;
    return show;
  }
  show.listing = listPictures(settings, workFolder, japanese);
  for (const ListedPicture& p : show.listing.pictures) {
    // Titles are created as their numbers turn up. A title number that is passed over, such as 1
    // when 0 is followed by 2, gets an empty title, so index and number stay the same.
    if (static_cast<std::size_t>(p.title) >= show.slides.titles.size()) {
      show.slides.titles.resize(static_cast<std::size_t>(p.title) + 1);
    }
    SlidePicture slide;
    slide.path = slide.fullPath = p.path;
    show.slides.titles[static_cast<std::size_t>(p.title)].pictures.push_back(slide);
  }
  return show;
}

// Takes over the show on the GUI thread and unlocks the window. slides_ must be in place before
// titleHeading() is called, and editable_ before rebuild(), which sets the rows' flags by it.
void PictureListWindow::showRead(PictureShow read) {
  reading_->hide();
  slides_ = std::move(read.slides);
  listing_ = std::move(read.listing);
  keptExisted_ = read.keptExisted;
  showsKept_ = read.showsKept;
  editable_ = !read.keptUnreadable;
  // The names are made anew from slides_, so a title named in a slide list shows that name, and a
  // scanned one is labelled the way the menus do it.
  listing_.titleNames.clear();
  for (std::size_t t = 0; t < slides_.titles.size(); ++t) {
    listing_.titleNames.push_back(titleHeading(static_cast<int>(t)).toStdString());
  }
  // The starting point that save() compares with to see whether everything has been undone.
  original_ = slides_;
  if (read.keptUnreadable) {
    keptLabel_->setText(tr("保存した一覧が読めません（直すか削除してください）：%1").arg(q8(read.problem)));
  } else if (!read.problem.empty()) {
    keptLabel_->setText(q8(read.problem));
  } else if (keptPath_.empty()) {
    keptLabel_->setText(tr("入力元フォルダが無いので一覧は保存しません."));
  } else {
    keptLabel_->setText(tr("並びと字幕の保存先：%1").arg(q8(keptPath_)));
  }
  // An unreadable kept list leaves the window for viewing only; an edit would otherwise be saved
  // over that file.
  list_->setDragEnabled(editable_);
  list_->setAcceptDrops(editable_);
  time_->setEnabled(editable_);
  caption_->setReadOnly(!editable_);
  rebuild();
  updateSummary();
  updatePanel();
  requestThumbnails();
  requestEstimate();
  // Replaces the summary line by the reason when a scan brought nothing.
  if (listing_.result <= 0 && !read.fromList && slideCount(slides_) == 0) {
    summary_->setText(q8(listResultMessage(listing_.result, std::string(), app_.messages)));
  }
  // Set before listRead is emitted, so a waitForList() called from a handler returns at once.
  read_ = true;
  // The main window takes the kept list as its slide list.
  if (showsKept_) emit keptListChanged(q8(keptPath_));
  emit listRead();
}

// The show arrives as a queued call, so this runs a nested event loop instead of blocking, which
// would hold back the very event it waits for. It must be called on the GUI thread, and other
// events are handled meanwhile.
void PictureListWindow::waitForList() {
  if (read_) return;
  QEventLoop loop;
  connect(this, &PictureListWindow::listRead, &loop, &QEventLoop::quit);
  loop.exec();
}

// The tasks in both pools hold this and use converter_, so they have to be over before the members
// go. clear() drops those not yet started and waitForDone() waits for the rest. The files are
// deleted only then, as a running task might still write them.
PictureListWindow::~PictureListWindow() {
  playTimer_.stop();
  pool_.clear();
  previewPool_.clear();
  pool_.waitForDone();
  previewPool_.waitForDone();
  // The estimate's and the preview's temporary files, when the converter
  // needed them.
  platform::removeFile(app_.ownFolder + "TMP_PREVIEW.bmp");
  platform::removeFile(app_.ownFolder + kEstimateFolder + StillPipeline::tempBmpName(0));
  // rmdir() removes an empty folder only, so a folder with anything else in it stays.
  QDir().rmdir(q8(app_.ownFolder + kEstimateFolder));
}

void PictureListWindow::closeEvent(QCloseEvent* e) {
  playTimer_.stop();
  save();  // every change is saved as it is made; once more costs nothing
  QDialog::closeEvent(e);
}

// The row item of picture k, found by searching rowPicture_, or null if no row shows it. The
// pointer is good only until the next rebuild().
QListWidgetItem* PictureListWindow::pictureItem(int k) const {
  for (std::size_t r = 0; r < rowPicture_.size(); ++r) {
    if (rowPicture_[r] == k) return list_->item(static_cast<int>(r));
  }
  return nullptr;
}

// rowPicture_ holds k for a picture and -1 - t for the heading of title t, so title 0 is -1 and
// title 2 is -3. Here every heading is folded to -1, as is a row out of range.
int PictureListWindow::pictureOfRow(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rowPicture_.size()) return -1;
  return std::max(-1, rowPicture_[static_cast<std::size_t>(row)]);
}

// The place in front of the given row. If title 1 starts at picture 4, the row of picture 6 gives
// {1, 2}. A row outside the list gives the end of the last title, and an empty list the default
// place.
SlideSpot PictureListWindow::spotOfRow(int row) const {
  if (slides_.titles.empty()) return {};
  if (row < 0 || static_cast<std::size_t>(row) >= rowPicture_.size()) {
    const int last = static_cast<int>(slides_.titles.size()) - 1;
    return {last, static_cast<int>(slides_.titles.back().pictures.size())};
  }
  const int v = rowPicture_[static_cast<std::size_t>(row)];
  if (v < 0) return {-1 - v, 0};  // a heading: its title's start
  const int title = titleOfSlide(slides_, v);
  return {title, v - firstSlideOf(slides_, title)};
}

// A stored time of 0 means the default of the settings, which is looked up at each call rather
// than copied into the list.
int32_t PictureListWindow::unitsOf(const SlidePicture& p) const { return p.units > 0 ? p.units : settings_.displayUnits; }

QString PictureListWindow::titleHeading(int title) const {
  const SlideTitle& t = slides_.titles[static_cast<std::size_t>(title)];
  if (!t.name.empty()) return q8(t.name);
  // Named as the menus name it.
  TitlePlan plan;
  std::vector<std::string> pictures;
  for (const SlideTitle& each : slides_.titles) {
    // The size field holds one byte; without the cap a title of 256 pictures would wrap to 0.
    if (plan.titleCount < kMaxTitles) plan.titleSizes[plan.titleCount++] = static_cast<uint8_t>(std::min<std::size_t>(each.pictures.size(), 255));
    for (const SlidePicture& p : each.pictures) pictures.push_back(p.fullPath);
  }
  return q8(titleLabelOf(settings_, plan, pictures, app_.language == platform::Language::Japanese, title));
}

// Makes all rows anew from slides_, together with the two maps that tie rows to pictures. It loses
// the selection, and with the signals blocked nobody is told, so a caller that wants one sets it
// afterwards. Item pointers and row numbers from before are void.
void PictureListWindow::rebuild() {
  const int scroll = list_->verticalScrollBar() ? list_->verticalScrollBar()->value() : 0;
  const QSignalBlocker block(list_);
  list_->clear();
  rowPicture_.clear();
  rowsOfPath_.clear();
  QFont bold = font();
  bold.setBold(true);
  int k = 0;
  for (std::size_t t = 0; t < slides_.titles.size(); ++t) {
    auto* heading = new QListWidgetItem(titleHeading(static_cast<int>(t)), list_);
    heading->setFont(bold);
    // Headings take drops but cannot be selected or dragged.
    heading->setFlags(editable_ ? Qt::ItemIsEnabled | Qt::ItemIsDropEnabled : Qt::NoItemFlags);
    heading->setData(Qt::UserRole, -1 - static_cast<int>(t));
    rowPicture_.push_back(-1 - static_cast<int>(t));
    for (const SlidePicture& p : slides_.titles[t].pictures) {
      const QString name = QFileInfo(q8(p.fullPath)).fileName();
      // The name and the time go in with one arg() call, so a file name that itself contains "%3"
      // is not taken for a placeholder.
      QString text = QStringLiteral("%1  %2  %3").arg(k + 1).arg(name, tr("%1 秒").arg(secondsText(unitsOf(p))));
      if (p.transition >= 0) text += QStringLiteral("  → ") + tr(kTransitionNames[p.transition]);
      if (!p.caption.empty()) text += QStringLiteral("  ") + tr("「%1」").arg(q8(p.caption).replace(QLatin1Char('\n'), QLatin1Char(' ')));
      auto* item = new QListWidgetItem(text, list_);
      // The size of rowPicture_ is the number of the row being built, so this must come before the
      // push_back() below. One path may stand in several rows, hence a list.
      rowsOfPath_[q8(p.fullPath)].push_back(static_cast<int>(rowPicture_.size()));
      item->setData(Qt::UserRole, k);
      item->setToolTip(q8(p.fullPath));
      Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
      if (editable_) flags |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsEditable;
      item->setFlags(flags);
      // Thumbnails already loaded are put back at once; they are not asked for a second time.
      if (const auto found = thumbnails_.constFind(q8(p.fullPath)); found != thumbnails_.constEnd()) {
        item->setIcon(QIcon(QPixmap::fromImage(*found)));
      }
      rowPicture_.push_back(k++);
    }
  }
  if (list_->verticalScrollBar()) list_->verticalScrollBar()->setValue(scroll);
}

void PictureListWindow::updateSummary() {
  int64_t units = 0;
  for (const SlideTitle& t : slides_.titles) {
    for (const SlidePicture& p : t.pictures) units += unitsOf(p);
  }
  // Half seconds to seconds, rounded up: 125 units are 62.5 s, counted as 63 and shown as 1:03.
  const int64_t totalSeconds = (units + 1) / 2;
  const QString length = QStringLiteral("%1:%2").arg(totalSeconds / 60).arg(totalSeconds % 60, 2, 10, QLatin1Char('0'));
  summary_->setText(tr("画像 %1 枚・タイトル %2 個・再生時間 %3").arg(slideCount(slides_)).arg(slides_.titles.size()).arg(length));
}

// The numbers of the selected pictures in ascending order, whatever order the view returns them
// in. Callers take front() as the first picture, and SlideChange compares two selections as they
// are, so the sorting matters.
std::vector<int> PictureListWindow::selectedPictures() const {
  std::vector<int> picks;
  for (QListWidgetItem* item : list_->selectedItems()) {
    if (const int k = pictureOfRow(list_->row(item)); k >= 0) picks.push_back(k);
  }
  std::sort(picks.begin(), picks.end());
  return picks;
}

// Sets the selection with the view's signals blocked, then updates the panel and preview once
// instead of once for each row. Numbers without a row are passed over.
void PictureListWindow::selectPictures(const std::vector<int>& pictures) {
  {
    const QSignalBlocker block(list_);
    list_->clearSelection();
    for (int k : pictures) {
      if (QListWidgetItem* item = pictureItem(k)) {
        item->setSelected(true);
        list_->setCurrentItem(item, QItemSelectionModel::Select);
      }
    }
    if (!pictures.empty()) {
      if (QListWidgetItem* item = pictureItem(pictures.front())) list_->scrollToItem(item);
    }
  }
  updatePanel();
  requestPreview();
}

// Shows the selected pictures' values in the fields. Where they differ, the time and the
// transition show the default entry and the caption is empty with a hint. That is display only;
// nothing is stored until the user edits a field.
void PictureListWindow::updatePanel() {
  const std::vector<int> picks = selectedPictures();
  // Held until the fields are set, so their signals are not taken for edits.
  updatingPanel_ = true;
  const bool any = !picks.empty();
  time_->setEnabled(any && editable_);
  caption_->setEnabled(any);
  transition_->setEnabled(any && editable_);
  if (!any) {
    selection_->setText(tr("画像を選ぶと表示時間と字幕を変えられます."));
    time_->setValue(0);
    caption_->clear();
    transition_->setCurrentIndex(0);
  } else {
    const SlidePicture& first = slideAt(slides_, picks.front());
    bool sameTime = true, sameCaption = true, sameTransition = true;
    for (int k : picks) {
      sameTime = sameTime && slideAt(slides_, k).units == first.units;
      sameTransition = sameTransition && slideAt(slides_, k).transition == first.transition;
      sameCaption = sameCaption && slideAt(slides_, k).caption == first.caption;
    }
    selection_->setText(picks.size() == 1 ? QFileInfo(q8(first.fullPath)).fileName()
                                          : tr("選んだ画像：%1 枚（変更は全部に効きます）").arg(picks.size()));
    // 0 falls on the special text, both for a picture on the default time and for a selection of
    // mixed times.
    time_->setValue(sameTime ? first.units / 2.0 : 0);
    transition_->setCurrentIndex(sameTransition ? first.transition + 1 : 0);
    // Each typed character comes back here through change() and showSlides(). Setting the same
    // text again would throw the cursor to the start, so the field is left alone when it already
    // shows the caption.
    if (q8(first.caption) != caption_->toPlainText() || !sameCaption) {
      caption_->setPlainText(sameCaption ? q8(first.caption) : QString());
    }
    caption_->setPlaceholderText(sameCaption ? QString() : tr("（画像毎に違う字幕）"));
  }
  updatingPanel_ = false;
}

// The gate for every edit: nothing is pushed while the list is locked. slides_ is still the old
// list at this point and is copied as the undo state; the push then replaces it by way of
// showSlides().
void PictureListWindow::change(const QString& what, SlideList after, std::vector<int> select, int mergeId) {
  if (!editable_) return;
  undo_.push(new SlideChange(this, what, slides_, std::move(after), selectedPictures(), std::move(select), mergeId));
}

// Puts a list and a selection on show, for a new change as well as for undo and redo. The order
// matters: playing stops first, because its picture numbers belong to the old list and
// requestPreview() does nothing while it runs, and the selection can only be set on the rebuilt
// rows.
void PictureListWindow::showSlides(const SlideList& slides, const std::vector<int>& select) {
  playTimer_.stop();
  slides_ = slides;
  rebuild();
  selectPictures(select);
  save();
  updateSummary();
  requestThumbnails();
  requestEstimate();
}

// Writes the list to keptPath_ and tells listeners its path; an empty path in the signal means
// there is no kept list any more. It does nothing without a path or while the list is locked.
void PictureListWindow::save() {
  if (keptPath_.empty() || !editable_) return;
  // Back where it began: a list this window made is taken away again, so a
  // run without changes stays what it was.
  if (!keptExisted_ && slideListText(slides_) == slideListText(original_)) {
    if (platform::fileExists(keptPath_)) {
      platform::removeFile(keptPath_);
      emit keptListChanged(QString());
    }
    return;
  }
  const QString folder = QFileInfo(q8(keptPath_)).absolutePath();
  if (!QDir().mkpath(folder) ||
      !writeSlideList(keptPath_, slidesRelativeTo(slides_, folder.toStdString() + '/'))) {
    keptLabel_->setText(tr("一覧を保存できません：%1").arg(q8(keptPath_)));
    return;
  }
  keptLabel_->setText(tr("並びと字幕の保存先：%1").arg(q8(keptPath_)));
  emit keptListChanged(q8(keptPath_));
}

// Turns dropped URLs into slides, in the order dropped. Files that are not pictures, and URLs that
// are not local, are skipped without a message.
std::vector<SlidePicture> PictureListWindow::droppedPictures(const QMimeData* mime) const {
  std::vector<SlidePicture> pictures;
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) continue;
    const QFileInfo info(url.toLocalFile());
    if (info.isDir()) {
      // A folder: what a run of it would take, in its order.
      JobSettings s = settings_;
      s.inputFolder = normalizeFolderPath(info.absoluteFilePath().toStdString());
      // Cleared so that the settings' own slide list plays no part in scanning the dropped folder.
      s.slidesPath.clear();
      // The last argument affects only the title names, which are not used here. The scan runs on
      // the calling thread, so a large folder holds up the window until it is done.
      for (const ListedPicture& p : listPictures(s, app_.ownFolder, true).pictures) {
        SlidePicture slide;
        slide.path = slide.fullPath = p.path;
        pictures.push_back(slide);
      }
    } else if (info.isFile() && pictureKindOf(info.absoluteFilePath().toStdString().c_str()) != PictureKind::None) {
      SlidePicture slide;
      slide.path = slide.fullPath = info.absoluteFilePath().toStdString();
      pictures.push_back(slide);
    }
  }
  return pictures;
}

bool PictureListWindow::dropAtRow(const QMimeData* mime, int row) { return dropAt(mime, spotOfRow(row)); }

// Handles both kinds of drop: pictures of this window are moved, and anything else is added as new
// files. It works on a copy, so each refusal below leaves slides_ as it was. Returns whether the
// drop was taken.
bool PictureListWindow::dropAt(const QMimeData* mime, SlideSpot spot) {
  if (!editable_ || !mime) return false;
  SlideList after = slides_;
  std::vector<int> select;
  QString what;
  const QList<QByteArray> own = mime->data(QString::fromLatin1(kSlidesMime)).split(' ');
  // Data without the private type splits into a single empty part, so the size test also sorts out
  // drops from other programs.
  if (own.size() > 1 && own.front() == QByteArray::number(reinterpret_cast<quintptr>(this))) {
    std::vector<int> picks;
    for (qsizetype i = 1; i < own.size(); ++i) picks.push_back(own[i].toInt());
    select = moveSlides(after, picks, spot);
    what = tr("並べ替え");
  } else {
    const std::vector<SlidePicture> added = droppedPictures(mime);
    if (added.empty()) return false;
    select = insertSlides(after, added, spot);
    what = tr("画像の追加");
  }
  if (select.empty()) return false;
  for (const SlideTitle& t : after.titles) {
    // Checked on the finished copy, so a move into a nearly full title is caught in the same way
    // as added files.
    if (static_cast<int>(t.pictures.size()) > kMaxSlidesPerTitle) {
      keptLabel_->setText(tr("1つのタイトルには画像を %1 枚までしか入れられません.").arg(kMaxSlidesPerTitle));
      return false;
    }
  }
  // Counts as taken, but makes no undo step.
  if (slideListText(after) == slideListText(slides_)) return true;  // dropped where it was
  change(what, std::move(after), std::move(select));
  return true;
}

void PictureListWindow::removeSelected() {
  const std::vector<int> picks = selectedPictures();
  if (picks.empty()) return;
  SlideList after = slides_;
  removeSlides(after, picks);
  // Selects the picture that moves up into the gap. Removing 7 to 9 out of 10 leaves 7 pictures,
  // so min(7, 6) selects 6, the new last one. With nothing left the result is -1 and the selection
  // is empty.
  const int next = std::min(picks.front(), slideCount(after) - 1);
  change(tr("一覧から外す"), std::move(after), next >= 0 ? std::vector<int>{next} : std::vector<int>{});
}

// Gives the pictures a time in half seconds. 0 is let through as "the default"; other values are
// brought into the permitted range.
void PictureListWindow::setTimes(const std::vector<int>& pictures, int32_t units) {
  if (pictures.empty()) return;
  units = units == 0 ? 0 : std::clamp(units, kMinSlideUnits, kMaxSlideUnits);
  SlideList after = slides_;
  for (int k : pictures) {
    // The numbers are checked because the call from the list's time editor is queued, and the list
    // may have become shorter in the meantime.
    if (k >= 0 && k < slideCount(after)) slideAt(after, k).units = units;
  }
  // An unchanged list pushes nothing, so it neither adds an undo step nor discards the steps that
  // could be redone.
  if (slideListText(after) == slideListText(slides_)) return;
  // Times, captions and transitions each have a merge id of their own, so stepping a time right
  // after typing a caption remains a separate undo step.
  change(tr("表示時間"), std::move(after), pictures, 2);
}

// Stores the caption as given; the panel passes it through captionOf() first.
void PictureListWindow::setCaptions(const std::vector<int>& pictures, const std::string& caption) {
  if (pictures.empty()) return;
  SlideList after = slides_;
  for (int k : pictures) {
    if (k >= 0 && k < slideCount(after)) slideAt(after, k).caption = caption;
  }
  if (slideListText(after) == slideListText(slides_)) return;
  change(tr("字幕"), std::move(after), pictures, 1);
}

// -1 stands for the default of the settings, and 0 to 3 are indexes into kTransitionNames;
// anything else is refused, as rebuild() uses the value as an index.
void PictureListWindow::setTransitions(const std::vector<int>& pictures, int32_t transition) {
  if (pictures.empty() || transition < -1 || transition >= static_cast<int32_t>(std::size(kTransitionNames))) return;
  SlideList after = slides_;
  for (int k : pictures) {
    if (k >= 0 && k < slideCount(after)) slideAt(after, k).transition = transition;
  }
  if (slideListText(after) == slideListText(slides_)) return;
  change(tr("トランジション"), std::move(after), pictures, 3);
}

// Asks for each path once in the window's life, including those that fail, so it is cheap to call
// after every change.
void PictureListWindow::requestThumbnails() {
  for (const SlideTitle& t : slides_.titles) {
    for (const SlidePicture& p : t.pictures) {
      const QString key = q8(p.fullPath);
      if (thumbnailAsked_.contains(key)) continue;
      thumbnailAsked_.insert(key, true);
      const std::string path = p.fullPath;
      pool_.start([this, path, key] {
        QImage thumbnail = thumbnailFor(path, converter_);
        // Back on the GUI thread, the only one allowed to touch the items and make a QPixmap.
        QMetaObject::invokeMethod(this, [this, key, thumbnail] { showThumbnail(key, thumbnail); }, Qt::QueuedConnection);
      });
    }
  }
}

// The finished tasks leave their results as events posted to this window, so waiting for the pool
// is not enough: sendPostedEvents() delivers them before this returns.
void PictureListWindow::waitForThumbnails() {
  waitForList();
  pool_.waitForDone();
  QCoreApplication::sendPostedEvents(this);
}

void PictureListWindow::showThumbnail(const QString& path, const QImage& thumbnail) {
  if (thumbnail.isNull()) return;
  thumbnails_.insert(path, thumbnail);
  const QIcon icon(QPixmap::fromImage(thumbnail));
  // Looks up the rows as they are now, not as they were when the thumbnail was asked for. A path
  // that has left the list has no rows, but its thumbnail is kept in case an undo brings it back.
  for (int r : rowsOfPath_.value(path)) list_->item(r)->setIcon(icon);
}

// Draws the first selected picture on the preview thread. While the show is playing, playStep()
// owns the label and this does nothing.
void PictureListWindow::requestPreview() {
  if (playTimer_.isActive()) return;
  const std::vector<int> picks = selectedPictures();
  // Counted up even for an empty selection, so that a preview still under way cannot fill the
  // cleared label. A result whose number is no longer the latest is dropped.
  const int generation = ++previewGeneration_;
  if (picks.empty()) {
    preview_->clear();
    return;
  }
  // Copies for the worker, since slides_ may change while it draws.
  const SlidePicture p = slideAt(slides_, picks.front());
  const JobSettings settings = settings_;
  const std::string temp = app_.ownFolder + "TMP_PREVIEW.bmp";
  previewPool_.start([this, p, settings, temp, generation] {
    // A caption is in the picture only when captions are burnt in: the
    // picture's own, else the one the settings give it (its name, its
    // day, its description), as the run draws it.
    const std::string caption = settings.captions != CaptionMode::Burn ? std::string()
                                : !p.caption.empty()                   ? p.caption
                                    : captionOfPicture(p.fullPath, settings.captionText, app_.messages);
    PreviewFrame frame = previewFrame(p.fullPath, caption, settings, converter_, temp);
    QMetaObject::invokeMethod(this, [this, frame = std::move(frame), generation]() mutable {
      if (generation != previewGeneration_) return;
      previewFrame_ = std::move(frame);
      if (previewFrame_.loadResult == kLoadOk) {
        preview_->setPixmap(QPixmap::fromImage(previewPicture(previewFrame_, kPreviewHeight)));
      } else {
        preview_->setText(tr("この画像は読めません."));
      }
    }, Qt::QueuedConnection);
  });
}

void PictureListWindow::waitForPreview() {
  waitForList();
  previewPool_.waitForDone();
  QCoreApplication::sendPostedEvents(this);
}

// Computes the disc size on the worker pool from a snapshot of the list. Each call makes the
// earlier ones stale: they run on, but their results are ignored. Until the newest is in,
// estimatedBytes_ is -1.
void PictureListWindow::requestEstimate() {
  const int generation = ++estimateGeneration_;
  estimatedBytes_ = -1;
  size_->setText(tr("ディスクの推定サイズ：計算中…"));
  TitlePlan plan;
  std::vector<int64_t> titleVobus;
  std::vector<std::string> pictures;
  std::vector<int32_t> transitions;
  for (const SlideTitle& t : slides_.titles) {
    if (plan.titleCount >= kMaxTitles) break;
    plan.titleSizes[plan.titleCount++] = static_cast<uint8_t>(t.pictures.size());
    int64_t vobus = 0;
    for (const SlidePicture& p : t.pictures) {
      // One for each half-second unit of display time, so two pictures of 4 and 6 units make 10.
      vobus += unitsOf(p);
      pictures.push_back(p.fullPath);
      transitions.push_back(p.transition);
    }
    titleVobus.push_back(vobus);
  }
  const JobSettings settings = settings_;
  const std::string work = app_.ownFolder + kEstimateFolder;
  pool_.start([this, plan, titleVobus, pictures, transitions, settings, work, generation] {
    const DiscProfile disc = discProfileFor(settings);
    QDir().mkpath(q8(work));
    const bool audio = !settings.musicPaths.empty() || disc.audioTrackAlways;
    const DiscEstimate e = estimateJobDisc(plan, titleVobus, audio, settings, disc, [&pictures] { return pictures; },
                                           converter_, work, 1, transitions);
    QMetaObject::invokeMethod(this, [this, bytes = e.bytes, generation] {
      if (generation != estimateGeneration_) return;
      estimatedBytes_ = bytes;
      // Decimal gigabytes: 4,700,000,000 bytes read "4.70".
      const QString gb = QString::number(static_cast<double>(bytes) / 1e9, 'f', 2);
      const QString judged = bytes <= app_.discLimits.singleLayerBytes ? tr("片面1層の DVD（4.7 GB）に入ります")
                             : bytes <= app_.discLimits.dualLayerBytes  ? tr("4.7 GB を超えます（2層の DVD が要ります）")
                                                                          : tr("2層の DVD にも入りません");
      size_->setText(tr("ディスクの推定サイズ：%1 GB（%2）").arg(gb, judged));
    }, Qt::QueuedConnection);
  }, 1);  // before the thumbnails still waiting
}

void PictureListWindow::waitForEstimate() {
  waitForList();
  pool_.waitForDone();
  QCoreApplication::sendPostedEvents(this);
}

// Playing: the pictures from the selected one on, each for its time, the
// transition of the settings at the end of each but a title's last, over
// the thumbnails at the preview's size.
void PictureListWindow::togglePlay() {
  if (playTimer_.isActive()) {
    playTimer_.stop();
    play_->setText(tr("再生(&P)"));
    // After the timer has stopped, since requestPreview() returns early while it is active.
    requestPreview();
    return;
  }
  if (slideCount(slides_) == 0) return;
  const std::vector<int> picks = selectedPictures();
  // The starting picture is kept on the timer for playStep(); with nothing selected, the show
  // starts at the first picture.
  playTimer_.setProperty("first", picks.empty() ? 0 : picks.front());
  playClock_.start();
  play_->setText(tr("停止(&P)"));
  playTimer_.start();
  // Draws the first frame now instead of one tick later.
  playStep();
}

// Draws the moment the clock has reached, working it out afresh from the start each time. One unit
// is 500 ms: with times of 4 and 6 units, 2500 ms is past the first 2000 ms, so the second picture
// is shown at 500 ms.
void PictureListWindow::playStep() {
  const int count = slideCount(slides_);
  int k = playTimer_.property("first").toInt();
  int64_t at = playClock_.elapsed();
  while (k < count && at >= unitsOf(slideAt(slides_, k)) * 500) at -= unitsOf(slideAt(slides_, k++)) * 500;
  // Past the last picture. The timer is still active here, so togglePlay() takes its stopping
  // branch and brings back the still preview.
  if (k >= count) {
    togglePlay();
    return;
  }
  const int height = kPreviewHeight;
  const int width = settings_.aspect == Aspect::Wide ? height * 16 / 9 : height * 4 / 3;
  // Picture j centred on black at the size of the screen's shape. A thumbnail that has not arrived
  // yet simply leaves the frame black.
  auto frameOf = [&](int j) {
    QImage frame(width, height, QImage::Format_RGB32);
    frame.fill(Qt::black);
    const QImage thumb = thumbnails_.value(q8(slideAt(slides_, j).fullPath));
    if (!thumb.isNull()) {
      const QImage fitted = thumb.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      QPainter(&frame).drawImage((width - fitted.width()) / 2, (height - fitted.height()) / 2, fitted);
    }
    return frame;
  };
  QImage shown = frameOf(k);
  const int64_t length = unitsOf(slideAt(slides_, k)) * 500;
  const SlidePicture& own = slideAt(slides_, k);
  // The picture's own transition wins over the one in the settings; the length is always that of
  // the settings.
  const Transition kind = own.transition >= 0 ? static_cast<Transition>(own.transition) : settings_.transition;
  const int64_t transition = kind == Transition::None ? 0 : settings_.transitionUnits * 500;
  const bool joined = k + 1 < count && titleOfSlide(slides_, k + 1) == titleOfSlide(slides_, k);
  // The transition fills the end of the picture's own time rather than adding to it. With 3000 ms
  // and a transition of 1000 ms it begins after 2000 ms, and at 2500 ms f is 0.5.
  if (transition > 0 && joined && at > length - transition) {
    const double f = static_cast<double>(at - (length - transition)) / static_cast<double>(transition);
    const QImage next = frameOf(k + 1);
    QPainter p(&shown);
    switch (kind) {
      case Transition::Crossfade:
        p.setOpacity(f);
        p.drawImage(0, 0, next);
        break;
      case Transition::Black:
        // The first half darkens this picture and the second half lightens the next. At f = 0.25
        // and at f = 0.75 the black has the same opacity, 127 of 255.
        if (f < 0.5) {
          p.fillRect(shown.rect(), QColor(0, 0, 0, static_cast<int>(255 * f * 2)));
        } else {
          p.drawImage(0, 0, next);
          p.fillRect(shown.rect(), QColor(0, 0, 0, static_cast<int>(255 * (1 - f) * 2)));
        }
        break;
      default:  // a wipe from the left
        // Source and target are the same rectangle, so the next picture is uncovered in place
        // rather than pushed in: at f = 0.25 and a width of 426, its left 106 columns show.
        p.drawImage(QRect(0, 0, static_cast<int>(width * f), height), next, QRect(0, 0, static_cast<int>(width * f), height));
        break;
    }
  }
  preview_->setPixmap(QPixmap::fromImage(shown));
}

}  // namespace smx::app
