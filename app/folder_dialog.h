// DstPathSelectDialog: picks a folder from the drive list (the root and the
// mounted file systems a user browses) and the sub-folders of the current
// path; it only browses, never creates or changes anything.
#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;

namespace smx::app {

class DstPathSelectDialog : public QDialog {
  Q_OBJECT
 public:
  // programFolder's root is shown when the starting path is empty.
  DstPathSelectDialog(QWidget* parent, const QString& caption, const QString& startPath, const QString& programFolder);

  QString selectedPath() const { return selectedPath_; }
  QString currentPath() const;
  QListWidget* folderList() const { return folders_; }
  QListWidget* driveList() const { return drives_; }
  QPushButton* rootButton() const { return root_; }

  // The drive list of this platform: "/", the home folder and the mounted
  // file systems under /media, /run/media and /mnt (from mountsFile, the
  // format of /proc/mounts).
  static QStringList driveEntries(const QString& mountsFile = QStringLiteral("/proc/mounts"));
  // Where the mounted file systems are read from (tests give their own).
  void setMountsFile(const QString& path) { mountsFile_ = path; }

  void refreshFolderView(QString path);

 private:
  void folderSelected();
  // Goes into the named entry of the folder list ("..": up one level).
  void enterFolder(const QString& entry);
  void driveSelected();
  void goToRoot();
  void select();

  QString selectedPath_;
  QString programFolder_;
  QString mountsFile_ = QStringLiteral("/proc/mounts");
  QLabel* pathDisplay_;
  QListWidget* folders_;
  QListWidget* drives_;
  QPushButton* root_;
};

}  // namespace smx::app
