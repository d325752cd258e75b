// The picture list window: the pictures a run would take, in play order and
// by title, with thumbnails made on worker threads and kept in the shared
// thumbnail cache of the desktop (freedesktop.org Thumbnail Managing
// Standard, the "large" size).
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QThreadPool>
#include <QTimer>
#include <QUndoStack>
#include <string>
#include <vector>

#include "app/picture_preview.h"
#include "app/slide_edit.h"

#include "image/image.h"
#include "job/conversion.h"
#include "job/job_settings.h"
#include "platform/platform.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMimeData;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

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

// The slide list the picture list window keeps for an input folder (a full
// path, taken as the run takes it): stillmux.slides in the folder when
// the folder can be written, else a file under $XDG_STATE_HOME/stillmux/
// (~/.local/state when the variable is unset or not absolute) named by the
// folder's name and the MD5 of its path.
std::string keptSlideListPath(const std::string& inputText);
// A folder (or a file's folder) dropped from a file manager onto the line
// edit becomes its text.
void acceptFolderDrops(QLineEdit* edit);
// The same for a folder dropped anywhere on `area` (a window) where no
// control below it takes the drop itself.
void passFolderDrops(QWidget* area, QLineEdit* edit);

// What the picture list window shows, read off the GUI thread: the slide
// list the settings name, else the list kept for the input folder
// (keptPath), else the run's own scan of the folder (its list files in
// workFolder, ending with '/').
struct PictureShow {
  SlideList slides;
  PictureListing listing;
  bool fromList = false;     // read from a slide list, not scanned
  bool keptExisted = false;  // the kept list was there
  bool showsKept = false;    // and is what is shown
  bool keptUnreadable = false;  // the kept list cannot be read: it is left as it is
  std::string problem;       // why a slide list could not be read
};
PictureShow readPictureShow(const JobSettings& settings, const std::string& keptPath, const std::string& workFolder,
                            bool japanese, const platform::MessageCatalog& messages);

class PictureListWindow : public QDialog {
  Q_OBJECT
 public:
  // The converter library and the messages are the program's. The list
  // shown is the settings' slide list, else the one kept for the input
  // folder, else the scan's; it is read on `readers` (which must outlive the
  // read, not the window) while the window stands and says so.
  PictureListWindow(QWidget* parent, const JobSettings& settings, const AppState& app, QThreadPool& readers);
  ~PictureListWindow() override;

  const PictureListing& listing() const { return listing_; }
  QListWidget* list() const { return list_; }
  QLabel* summary() const { return summary_; }
  // The list row of picture k (in play order).
  QListWidgetItem* pictureItem(int k) const;
  // The show is read (the window opens before it is; nothing can be
  // changed until then), and waits for it (tests).
  bool listIsRead() const { return read_; }
  void waitForList();
  // Waits until every thumbnail is made (tests).
  void waitForThumbnails();

  // The show as edited, and where it is kept ("" : nowhere, with the reason
  // in keptLabel()).
  const SlideList& slides() const { return slides_; }
  const std::string& keptPath() const { return keptPath_; }
  // The window opened the kept list (no other slide list was set).
  bool showsKeptList() const { return showsKept_; }
  QLabel* keptLabel() const { return keptLabel_; }
  QUndoStack* undoStack() { return &undo_; }

  // Edits, each one step of the undo stack, saved at once.
  // A drop at list row `row` (before it; a title's heading: the title's
  // start; the row count: the end): the list's own pictures (moved) or
  // files and folders from outside (added).
  bool dropAtRow(const QMimeData* mime, int row);
  bool dropAt(const QMimeData* mime, SlideSpot spot);
  void removeSelected();
  // Display time in half seconds (0: the job's) and caption of pictures.
  void setTimes(const std::vector<int>& pictures, int32_t units);
  void setCaptions(const std::vector<int>& pictures, const std::string& caption);
  // The transition out of pictures into the next of their title: a
  // Transition code, or -1 for the job's.
  void setTransitions(const std::vector<int>& pictures, int32_t transition);
  std::vector<int> selectedPictures() const;
  void selectPictures(const std::vector<int>& pictures);
  // The spot before list row `row` (see dropAtRow).
  SlideSpot spotOfRow(int row) const;
  // The picture of a list row, or -1 for a heading.
  int pictureOfRow(int row) const;
  // A picture's display time in half seconds (its own, else the job's).
  int32_t unitsOf(const SlidePicture& p) const;

  // The side panel.
  QDoubleSpinBox* timeBox() const { return time_; }
  QPlainTextEdit* captionBox() const { return caption_; }
  // Its items: the job's transition, then none, crossfade, black, wipe.
  QComboBox* transitionBox() const { return transition_; }
  QLabel* preview() const { return preview_; }
  QPushButton* playButton() const { return play_; }
  QLabel* sizeLabel() const { return size_; }
  // The preview of the current picture once made (tests wait for it).
  const PreviewFrame& previewFrameShown() const { return previewFrame_; }
  void waitForPreview();
  // The disc size estimate once made (bytes; -1 while it is worked out).
  int64_t estimatedBytes() const { return estimatedBytes_; }
  void waitForEstimate();

  // Replaces the show (the undo stack's commands call it).
  void showSlides(const SlideList& slides, const std::vector<int>& select);

 signals:
  // The kept list was written or is what the window shows (its path), or
  // it was taken away again ("").
  void keptListChanged(const QString& path);
  // The show is read and shown.
  void listRead();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void showRead(PictureShow read);
  void change(const QString& what, SlideList after, std::vector<int> select, int mergeId = -1);
  void rebuild();
  void save();
  void updatePanel();
  void updateSummary();
  void requestPreview();
  void requestEstimate();
  void requestThumbnails();
  void showThumbnail(const QString& path, const QImage& thumbnail);
  void playStep();
  void togglePlay();
  QString titleHeading(int title) const;
  std::vector<SlidePicture> droppedPictures(const QMimeData* mime) const;

  JobSettings settings_;
  const AppState& app_;
  PictureListing listing_;
  SlideList slides_, original_;
  std::string keptPath_;
  bool keptExisted_ = false;
  bool showsKept_ = false;
  bool editable_ = true;
  bool read_ = false;
  QUndoStack undo_;
  platform::SharedLibrary library_;
  JpegConverter converter_;
  QListWidget* list_ = nullptr;
  QLabel* summary_ = nullptr;
  QProgressBar* reading_ = nullptr;  // busy while the show is read
  QLabel* keptLabel_ = nullptr;
  QLabel* size_ = nullptr;
  QLabel* selection_ = nullptr;
  QDoubleSpinBox* time_ = nullptr;
  QPlainTextEdit* caption_ = nullptr;
  QComboBox* transition_ = nullptr;
  QLabel* preview_ = nullptr;
  QPushButton* play_ = nullptr;
  std::vector<int> rowPicture_;  // per list row: the picture, or -1 - title for a heading
  QHash<QString, QList<int>> rowsOfPath_;  // the list rows of each picture file
  QHash<QString, QImage> thumbnails_;
  QHash<QString, bool> thumbnailAsked_;
  QThreadPool pool_;
  QThreadPool previewPool_;  // one at a time: the previews share a temporary file
  int previewGeneration_ = 0, estimateGeneration_ = 0;
  PreviewFrame previewFrame_;
  int64_t estimatedBytes_ = -1;
  bool updatingPanel_ = false;
  // Playing: the show's pictures at their times, over their thumbnails.
  QTimer playTimer_;
  QElapsedTimer playClock_;
};

}  // namespace smx::app
