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
  // file systems under /media, /run/media and /mnt.
  static QStringList driveEntries();

  void refreshFolderView(QString path);

 private:
  void folderSelected();
  void driveSelected();
  void goToRoot();
  void select();

  QString selectedPath_;
  QString programFolder_;
  QLabel* pathDisplay_;
  QListWidget* folders_;
  QListWidget* drives_;
  QPushButton* root_;
};

}  // namespace smx::app
