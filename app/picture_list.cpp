#include "app/picture_list.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QSaveFile>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>

#include "app/ui_common.h"
#include "job/input_list.h"
#include "job/menu_build.h"
#include "job/production.h"
#include "job/run_messages.h"

namespace smx::app {

namespace {
constexpr int kThumbnailSize = 256;  // the standard's "large" size
// The decode's limits: the converter picks the smallest reduced scale
// (down to 1/8) that still covers them, so a 24-megapixel photo decodes at
// about a sixteenth of its pixels.
constexpr int kDecodeLimit = 1024;

QString fileUri(const std::string& path) {
  return QString::fromLatin1(QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded());
}

QString modificationTime(const std::string& path) {
  return QString::number(QFileInfo(QString::fromStdString(path)).lastModified().toSecsSinceEpoch());
}

// Decodes through the converter within kDecodeLimit (its bottom-up BGR
// rows); BMP files, which the converter does not take, through Qt.
QImage decodeReduced(const std::string& path, const JpegConverter& converter) {
  const PictureKind kind = pictureKindOf(path.c_str());
  if (kind == PictureKind::Bmp || !converter.pictureToBuffer) return QImage(QString::fromStdString(path));
  const std::size_t bufferSize = static_cast<std::size_t>(stride24(kDecodeLimit)) * kDecodeLimit;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[bufferSize]);
  int width = 0, height = 0;
  if (converter.pictureToBuffer(path.c_str(), SMX_FORMAT_ANY, kDecodeLimit, kDecodeLimit, buffer.get(), bufferSize,
                                &width, &height) != 0 ||
      width <= 0 || height <= 0) {
    return QImage();
  }
  QImage image(width, height, QImage::Format_RGB888);
  const int stride = stride24(width);
  for (int y = 0; y < height; ++y) {
    const unsigned char* src = buffer.get() + static_cast<std::size_t>(height - 1 - y) * stride;
    unsigned char* dst = image.scanLine(y);
    for (int x = 0; x < width; ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  return image;
}
}  // namespace

PictureListing listPictures(const JobSettings& settings, const std::string& workFolder, bool japanese) {
  PictureListing listing;
  const std::string listPath = workFolder + "TMP_VIEW.lst";
  const std::string dirPath = workFolder + "TMP_VIEWDIR.lst";
  MenuJob names;  // the titles' names as the menus give them
  names.settings = settings;
  names.japanese = japanese;
  auto tables = std::make_unique<InputScanTables>();
  listing.result = buildInputLists(settings, settings.inputFolder, listPath, dirPath, names.plan, *tables);
  if (listing.result > 0) {
    if (std::FILE* f = std::fopen(listPath.c_str(), "r")) {
      bool endLine = false;
      names.pictures = readPictureList(f, endLine);
      std::fclose(f);
    }
    int title = 0, left = names.plan.titleCount > 0 ? names.plan.titleSizes[0] : 0;
    for (const std::string& p : names.pictures) {
      while (left == 0 && title + 1 < names.plan.titleCount) left = names.plan.titleSizes[++title];
      listing.pictures.push_back({p, title});
      --left;
    }
    for (int t = 0; t < names.plan.titleCount; ++t) listing.titleNames.push_back(titleLabel(names, t));
  }
  platform::removeFile(listPath);
  platform::removeFile(dirPath);
  return listing;
}

std::string thumbnailCacheFolder() {
  QString base = qEnvironmentVariable("XDG_CACHE_HOME");
  if (!QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.cache");
  return (base + QStringLiteral("/thumbnails/large/")).toStdString();
}

std::string thumbnailPathFor(const std::string& picturePath) {
  const QByteArray md5 = QCryptographicHash::hash(fileUri(picturePath).toUtf8(), QCryptographicHash::Md5).toHex();
  return thumbnailCacheFolder() + md5.toStdString() + ".png";
}

QImage thumbnailFor(const std::string& picturePath, const JpegConverter& converter) {
  const QString uri = fileUri(picturePath), mtime = modificationTime(picturePath);
  const QString cached = QString::fromStdString(thumbnailPathFor(picturePath));
  if (QImage kept(cached); !kept.isNull() && kept.text(QStringLiteral("Thumb::URI")) == uri &&
                           kept.text(QStringLiteral("Thumb::MTime")) == mtime) {
    return kept;
  }
  const QImage decoded = decodeReduced(picturePath, converter);
  if (decoded.isNull()) return QImage();
  QImage thumbnail = decoded.width() > kThumbnailSize || decoded.height() > kThumbnailSize
                         ? decoded.scaled(kThumbnailSize, kThumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                         : decoded;
  thumbnail.setText(QStringLiteral("Thumb::URI"), uri);
  thumbnail.setText(QStringLiteral("Thumb::MTime"), mtime);
  // The folder private to the user, the file written whole or not at all.
  if (QDir().mkpath(QString::fromStdString(thumbnailCacheFolder()))) {
    QFile::setPermissions(QString::fromStdString(thumbnailCacheFolder()),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile out(cached);
    if (out.open(QIODevice::WriteOnly)) {
      out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
      if (thumbnail.save(&out, "PNG")) out.commit();
    }
  }
  return thumbnail;
}

PictureListWindow::PictureListWindow(QWidget* parent, const JobSettings& settings, const AppState& app)
    : QDialog(parent) {
  setObjectName("picture-list");
  setWindowTitle(tr("画像一覧"));
  setFont(gothicFont());
  listing_ = listPictures(settings, app.ownFolder, app.language == platform::Language::Japanese);
  if (library_.open(app.converterLibrary)) loadConverterEntryPoints(library_, converter_);

  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  list_->setIconSize(QSize(96, 96));
  list_->setUniformItemSizes(false);
  layout->addWidget(list_);
  summary_ = new QLabel(this);
  summary_->setObjectName("summary");
  layout->addWidget(summary_);
  resize(520, 600);

  char seconds[16];
  std::snprintf(seconds, sizeof seconds, "%d.%d", settings.displayUnits / 2, settings.displayUnits % 2 * 5);
  const QString time = tr("%1 秒").arg(QString::fromLatin1(seconds));
  int shownTitle = -1;
  for (std::size_t k = 0; k < listing_.pictures.size(); ++k) {
    const ListedPicture& p = listing_.pictures[k];
    if (p.title != shownTitle) {
      shownTitle = p.title;
      auto* heading = new QListWidgetItem(QString::fromStdString(listing_.titleNames[static_cast<std::size_t>(p.title)]), list_);
      QFont bold = font();
      bold.setBold(true);
      heading->setFont(bold);
      heading->setFlags(Qt::NoItemFlags);
      heading->setData(Qt::UserRole, -1 - p.title);
    }
    const QString name = QFileInfo(QString::fromStdString(p.path)).fileName();
    auto* item = new QListWidgetItem(QStringLiteral("%1  %2  %3").arg(k + 1).arg(name, time), list_);
    item->setData(Qt::UserRole, static_cast<int>(k));
    item->setToolTip(QString::fromStdString(p.path));
    items_.push_back(item);
  }
  if (listing_.result > 0) {
    const int64_t units = static_cast<int64_t>(listing_.pictures.size()) * settings.displayUnits;
    const int64_t totalSeconds = (units + 1) / 2;
    const QString length = QStringLiteral("%1:%2").arg(totalSeconds / 60).arg(totalSeconds % 60, 2, 10, QLatin1Char('0'));
    summary_->setText(tr("画像 %1 枚・タイトル %2 個・再生時間 %3")
                          .arg(listing_.pictures.size())
                          .arg(listing_.titleNames.size())
                          .arg(length));
  } else {
    summary_->setText(QString::fromStdString(listResultMessage(listing_.result, std::string(), app.messages)));
  }
  // The thumbnails on worker threads, each shown as it comes.
  pool_.setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
  for (std::size_t k = 0; k < listing_.pictures.size(); ++k) {
    const std::string path = listing_.pictures[k].path;
    const int index = static_cast<int>(k);
    pool_.start([this, path, index] {
      QImage thumbnail = thumbnailFor(path, converter_);
      QMetaObject::invokeMethod(this, [this, index, thumbnail] { showThumbnail(index, thumbnail); }, Qt::QueuedConnection);
    });
  }
}

PictureListWindow::~PictureListWindow() {
  pool_.clear();
  pool_.waitForDone();
}

void PictureListWindow::waitForThumbnails() {
  pool_.waitForDone();
  QCoreApplication::sendPostedEvents(this);
}

void PictureListWindow::showThumbnail(int k, const QImage& thumbnail) {
  if (!thumbnail.isNull()) items_[static_cast<std::size_t>(k)]->setIcon(QIcon(QPixmap::fromImage(thumbnail)));
}

}  // namespace smx::app
