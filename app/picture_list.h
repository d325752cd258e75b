// The picture list window: the pictures a run would take, in play order and
// by title, with thumbnails made on worker threads and kept in the shared
// thumbnail cache of the desktop (freedesktop.org Thumbnail Managing
// Standard, the "large" size).
#pragma once

#include <QDialog>
#include <QImage>
#include <QThreadPool>
#include <string>
#include <vector>

#include "image/image.h"
#include "job/conversion.h"
#include "job/job_settings.h"
#include "platform/platform.h"

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace smx::app {

struct ListedPicture {
  std::string path;
  int title = 0;  // from 0
};

// What a run with these settings would take, read through the run's own
// input scan. result is the scan's count or its ListResult (0 or below).
struct PictureListing {
  int32_t result = 0;
  std::vector<ListedPicture> pictures;
  std::vector<std::string> titleNames;
};

// Scans settings.inputFolder (normalised) as the run does; workFolder (ending
// with '/') holds the scan's list files.
PictureListing listPictures(const JobSettings& settings, const std::string& workFolder, bool japanese);

// The thumbnail cache: $XDG_CACHE_HOME/thumbnails/large/ (~/.cache when the
// variable is unset or not absolute), named by the MD5 of the file's URI.
std::string thumbnailCacheFolder();
std::string thumbnailPathFor(const std::string& picturePath);
// The cached thumbnail when its URI and modification time match the file,
// else a new one (decoded through the converter at a reduced scale, at most
// 256 × 256), written to the cache. A null image when the picture cannot be
// read.
QImage thumbnailFor(const std::string& picturePath, const JpegConverter& converter);

class PictureListWindow : public QDialog {
  Q_OBJECT
 public:
  // The program's own folder holds the scan's lists; the converter library
  // and the messages are the program's.
  PictureListWindow(QWidget* parent, const JobSettings& settings, const AppState& app);
  ~PictureListWindow() override;

  const PictureListing& listing() const { return listing_; }
  QListWidget* list() const { return list_; }
  QLabel* summary() const { return summary_; }
  // The list row of picture k (in play order).
  QListWidgetItem* pictureItem(int k) const { return items_[static_cast<std::size_t>(k)]; }
  // Waits until every thumbnail is made (tests).
  void waitForThumbnails();

 private:
  void showThumbnail(int k, const QImage& thumbnail);

  PictureListing listing_;
  platform::SharedLibrary library_;
  JpegConverter converter_;
  QListWidget* list_ = nullptr;
  QLabel* summary_ = nullptr;
  std::vector<QListWidgetItem*> items_;
  QThreadPool pool_;
};

}  // namespace smx::app
