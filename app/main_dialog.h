// MyDialog: the program's working window, the frame's client. It shows every
// setting, browses for the folders, resets the settings, opens the help file
// and runs a conversion through the same core the command line drives.
#pragma once

#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "app/dialog_lengths.h"
#include "job/conversion.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace smx {
struct SettingDef;
}

namespace smx::app {

class ProgressDialog;

// Height in dialog units of the background music row below the output
// folder: a label and an edit field, spaced as the output folder's, and a
// line with the loop and fit switches and the music's length.
constexpr int kMusicRowHeight = 38;
// The menu rows (heading and photo background; background picture; music
// under the menus) at the foot of the basic settings.
constexpr int kMenuRowHeight = 42;
// Height in dialog units of the transition row at the foot of the settings
// group: its kind, its length and the pan and zoom switch.
constexpr int kMotionRowHeight = 14;
// The slide group between the corrections and the buttons: its heading and
// a frame of five rows (slide list; order and titles; captions; the video
// file; its size).
constexpr int kSlideGroupHeight = 94;

class MyDialog : public QWidget, public ConversionUi {
  Q_OBJECT
 public:
  MyDialog(AppState& app, Workspace& ws, QWidget* parent = nullptr);
  ~MyDialog() override;

  // Repairs the settings and shows them in the controls.
  void showSettings();
  // The close query: reads every control into the settings; false while a
  // conversion runs.
  bool canClose();

  // Control by its template id (113, 131, 124, ...).
  QWidget* control(int id) const;
  ProgressDialog* progress() const { return progress_; }
  // The picture list window while it is open.
  QWidget* pictureList() const { return pictureList_; }
  // Where the picture list windows read their shows, one after another.
  QThreadPool& listReaders() { return listReaders_; }
  // How the help file is opened; tests replace it.
  std::function<void(const QString&)> openHelp;
  // Asks for a music file, starting from a path; "" when none was chosen.
  // Tests replace it.
  std::function<QString(const QString&)> chooseMusic;
  std::function<QString(const QString&)> choosePicture;  // the menu background's file dialog
  std::function<QString(const QString&)> chooseMusicFolder;  // the music row's folder choice
  std::function<QString(const QString&)> chooseSlides;  // the slide list's file dialog
  std::function<QString(const QString&)> chooseVideo;   // the video file's save dialog
  // The music row's browse menu: a file or a folder.
  QMenu* musicMenu() const { return musicMenu_; }
  // The music's length against the show's, as the row shows it now.
  QString lengthLine() const;
  // Measures the lengths now and waits for them (tests).
  void waitForLengths();
  // Asked to close the program (the Exit button and menu).
  std::function<void()> requestClose;
  // The drives the burn's list offers (libburn's scan, which may take
  // seconds: it runs once, when the burn is first switched on). Tests
  // replace it.
  std::function<std::vector<DriveInfo>()> findDrives;

  // Commands of the message table.
  void createImage();        // 112
  void browseInput();        // 111
  void browseOutput();       // 115
  void browseMusic();        // 142: the menu's file choice
  void browseMusicFolder();  // 142: the menu's folder choice
  void browseSlides();       // 165
  void browseVideo();        // 172
  void browseMenuBackground();
  void browseMenuMusic();    // 177
  void menuSwitch();         // 140: the menu's own controls follow it
  void subFolderSwitch();    // 131
  void burnSwitch();         // 143
  void defaults();           // 130
  void help();               // 121, 1910
  void versionDialog();      // 1920
  void exitCommand();        // 2, 1050
  void showPictures();       // 160: the picture list window

  // ConversionUi
  void readFolderTexts(std::string& inputText, std::string& outputText) override;
  void readControls(JobSettings& s) override;
  void showMessage(const std::string& text, const char* caption, MessageIcon icon) override;
  bool askYesNo(const std::string& text, const char* caption) override;
  void setWaitCursor(bool wait) override;
  ProgressSink& openProgress(const std::string& caption) override;
  void closeProgress() override;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void build();
  void browse(QLineEdit* edit, std::string& text, const QString& caption);
  // Fills the drive list from findDrives, the first time only.
  void listDrives();
  // The length line again, a moment after the last change (the music is
  // decoded whole on a worker thread; a newer request wins).
  void scheduleLengths();
  void measureLengths();
  void showLengths(const ShowLengths& lengths);

  AppState& app_;
  Workspace& ws_;
  std::map<int, QWidget*> controls_;
  QLineEdit* input_ = nullptr;
  QLineEdit* output_ = nullptr;
  QLineEdit* music_ = nullptr;
  QCheckBox* subFolders_ = nullptr;
  QCheckBox* titlePerFolder_ = nullptr;
  QCheckBox* allFormats_ = nullptr;
  QCheckBox* skipBad_ = nullptr;
  QCheckBox* strict_ = nullptr;
  QCheckBox* endless_ = nullptr;
  QCheckBox* makeIso_ = nullptr;
  QCheckBox* makeVideo_ = nullptr;
  QLineEdit* videoPath_ = nullptr;
  QCheckBox* playerSafe_ = nullptr;
  QCheckBox* menu_ = nullptr;  // title and chapter menus (stillmux.ini)
  QLineEdit* menuTitle_ = nullptr;   // the title menu's heading
  QCheckBox* menuPhoto_ = nullptr;   // the menus' photo background
  QLineEdit* menuBackground_ = nullptr;  // a picture behind the menus
  QCheckBox* menuMusic_ = nullptr;       // music under the menus
  QLineEdit* menuMusicFile_ = nullptr;   // its song ("": the show's music)
  QPushButton* browseMenuMusic_ = nullptr;
  QCheckBox* burn_ = nullptr;
  QComboBox* burnDrive_ = nullptr;  // each item's data is the drive's address ("": the first writable)
  bool drivesListed_ = false;
  QComboBox* seconds_ = nullptr;
  QComboBox* transition_ = nullptr;         // none, crossfade, black, wipe (stillmux.ini)
  QComboBox* transitionSeconds_ = nullptr;
  QCheckBox* motion_ = nullptr;             // pan and zoom (stillmux.ini)
  QComboBox* overscan_ = nullptr;
  QComboBox* brightness_ = nullptr;
  QComboBox* contrast_ = nullptr;
  QComboBox* saturation_ = nullptr;
  // The settings with a control of their own, by their table entries.
  std::vector<std::pair<QCheckBox*, const SettingDef*>> flagBoxes_;
  std::vector<std::pair<QComboBox*, const SettingDef*>> choiceBoxes_;
  QLineEdit* slides_ = nullptr;
  QMenu* musicMenu_ = nullptr;
  QLabel* musicLength_ = nullptr;
  QTimer lengthTimer_;
  QThreadPool lengthPool_;
  int lengthRequest_ = 0;
  ProgressDialog* progress_ = nullptr;
  // The open picture list window, if any; cleared by Qt when it closes
  // (it deletes itself) or goes with the dialog.
  QPointer<QWidget> pictureList_;
  QThreadPool listReaders_;
  bool waitCursor_ = false;
};

}  // namespace smx::app
