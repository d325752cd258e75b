/*
 * Lets the user browse to a folder through two lists, one of starting points and one of
 * sub-folders. The path label holds the current position: each move works out a new path from it
 * and hands that to refreshFolderView, which rewrites the label and refills both lists. Refilling
 * happens with the lists' signals blocked, since a row change is itself a command to navigate. The
 * path reaches selectedPath_ when the user confirms.
 */
#include "app/folder_dialog.h"

#include <algorithm>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextStream>

#include "app/ui_common.h"
#include "job/job_settings.h"
#include "platform/platform.h"

namespace smx::app {

namespace {
std::string bytes(const QString& s) { return s.toStdString(); }
QString text(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

DstPathSelectDialog::DstPathSelectDialog(QWidget* parent, const QString& caption, const QString& startPath,
                                         const QString& programFolder)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      selectedPath_(startPath),
      programFolder_(programFolder) {
  // The font comes before DialogUnits, which turns every position below into pixels from it.
  setFont(gothicFont());
  applyDialogColours(this);
  setWindowTitle(caption);
  const DialogUnits du(font());
  setFixedSize(du.x(255), du.y(190));
  if (parent) move(parent->mapToGlobal(QPoint(du.x(10), du.y(10))));

  auto* selectButton = new QPushButton(tr("選択(&S)"), this);
  selectButton->setGeometry(du.rect(200, 46, 50, 14));
  selectButton->setDefault(true);
  auto* cancelButton = new QPushButton(tr("ｷｬﾝｾﾙ(&C)"), this);
  cancelButton->setGeometry(du.rect(200, 71, 50, 14));
  auto* pathLabel = new QLabel(tr("ﾊﾟｽ名:"), this);
  pathLabel->setGeometry(du.rect(5, 5, 65, 10));
  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::Box);
  frame->setGeometry(du.rect(4, 14, 247, 14));
  pathDisplay_ = new QLabel(this);
  pathDisplay_->setObjectName("path");
  pathDisplay_->setGeometry(du.rect(5, 17, 245, 10));
  auto* driveLabel = new QLabel(tr("ﾄﾞﾗｲﾌﾞ(&D):"), this);
  driveLabel->setGeometry(du.rect(5, 35, 45, 10));
  drives_ = new QListWidget(this);
  drives_->setObjectName("drives");
  drives_->setGeometry(du.rect(5, 46, 55, 134));
  // Mount points are long: the list is wider than a drive letter needs, and
  // an entry longer still is cut in the middle to the list's width
  // ("/mnt/sa…256") and shown whole as its tooltip.
  drives_->setTextElideMode(Qt::ElideMiddle);
  drives_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  driveLabel->setBuddy(drives_);
  auto* folderLabel = new QLabel(tr("ﾌｫﾙﾀﾞ(&P):"), this);
  folderLabel->setGeometry(du.rect(65, 35, 45, 10));
  folders_ = new QListWidget(this);
  folders_->setObjectName("folders");
  folders_->setGeometry(du.rect(65, 46, 130, 136));
  folders_->setSortingEnabled(true);
  folders_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  folders_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  folderLabel->setBuddy(folders_);
  root_ = new QPushButton(QStringLiteral("&/"), this);
  root_->setGeometry(du.rect(110, 30, 25, 14));

  setTabOrder(selectButton, cancelButton);
  setTabOrder(cancelButton, drives_);
  setTabOrder(drives_, folders_);
  setTabOrder(folders_, root_);

  connect(selectButton, &QPushButton::clicked, this, &DstPathSelectDialog::select);
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(root_, &QPushButton::clicked, this, &DstPathSelectDialog::goToRoot);
  // Navigation waits until the event that chose the row is done: a mouse
  // press sets the current row first and selects the row under the pointer
  // afterwards, which, once the list was refilled, left a stale row
  // highlighted beside the real current "..".
  connect(folders_, &QListWidget::currentRowChanged, this, [this](int row) {
    // Row -1, meaning no current row, has no item.
    QListWidgetItem* item = folders_->item(row);
    if (!item) return;
    // Both are copied because a refill may have deleted the item before the queued call runs.
    const QString name = item->text(), shown = currentPath();
    QMetaObject::invokeMethod(this, [this, name, shown] {
      if (currentPath() == shown) enterFolder(name);  // unless the view moved on meanwhile
    }, Qt::QueuedConnection);
  });
  // The first entry is selected without navigating; a click on it still goes there.
  connect(folders_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // Clicking a row that is already current changes no row, so the handler above stays silent and
    // the click has to be caught here.
    if (item == folders_->item(0) && folders_->currentRow() == 0) folderSelected();
  });
  connect(drives_, &QListWidget::currentRowChanged, this, [this](int) { driveSelected(); });

  // Needs the label and both lists created above. This first fill reads the default mounts file;
  // one given through setMountsFile counts from the next refresh.
  refreshFolderView(selectedPath_);
}

QString DstPathSelectDialog::currentPath() const { return pathDisplay_->text(); }

// The root comes first, then the home folder if it exists and is not the root, then the mounts in
// sorted order. If the mounts file cannot be opened, the list ends after the first two.
QStringList DstPathSelectDialog::driveEntries(const QString& mountsFile) {
  QStringList entries = {"/"};
  const QString home = QDir::homePath();
  if (home != "/" && QDir(home).exists()) entries << home;
  QFile mounts(mountsFile);
  if (mounts.open(QIODevice::ReadOnly)) {
    QTextStream in(&mounts);
    QStringList found;
    for (QString line = in.readLine(); !line.isNull(); line = in.readLine()) {
      const QStringList fields = line.split(' ');
      // The second field is the mount point; a line without one is passed over.
      if (fields.size() < 2) continue;
      QString point = fields[1];
      // A space inside a mount point is written as \040, so it is restored after the split at
      // spaces: "/media/My\040Disk" becomes "/media/My Disk".
      point.replace("\\040", " ");
      for (const char* base : {"/media/", "/run/media/", "/mnt/"}) {
        // The closing slash of each base leaves out "/mnt" itself, and a point mounted more than
        // once is listed once.
        if (point.startsWith(base) && !found.contains(point)) found << point;
      }
    }
    found.sort();
    entries << found;
  }
  return entries;
}

void DstPathSelectDialog::refreshFolderView(QString path) {
  {
    // Without the blockers, clearing would report row changes and start further navigation.
    const QSignalBlocker a(folders_), b(drives_);
    folders_->clear();
    drives_->clear();
  }
  if (path.isEmpty()) path = "/";
  std::string p = normalizeFolderPath(bytes(path));
  path = text(p);
  pathDisplay_->setText(path);

  const QSignalBlocker blockFolders(folders_);
  // Starting at 30 keeps rows at least as wide as the viewport; a 45-byte name makes them one and
  // a half times as wide.
  int longest = 30;
  platform::forEachEntry(p, [&](const platform::FolderEntry& e) {
    if (e.isFolder) {
      folders_->addItem(QString::fromUtf8(e.name));
      longest = std::max<int>(longest, static_cast<int>(std::strlen(e.name)));
    }
    return true;
  });
  // The root has no parent to offer, and a folder that does not exist gets no way up either.
  if (p != "/" && platform::folderExists(p)) folders_->addItem(QStringLiteral(".."));
  folders_->sortItems();
  // The list scrolls sideways by width * longest / 30 when a name is longer than 30 bytes.
  const int width = folders_->viewport()->width() * longest / 30;
  for (int i = 0; i < folders_->count(); ++i) folders_->item(i)->setSizeHint(QSize(width, folders_->fontMetrics().height() + 2));
  // Marks the first row only; the blocker above keeps this from entering that folder.
  if (folders_->count() > 0) folders_->setCurrentRow(0);

  const QSignalBlocker blockDrives(drives_);
  const QStringList entries = driveEntries(mountsFile_);
  // Row 0 is the root, the choice when no longer entry matches.
  int selected = 0, bestLength = -1;
  const QSize driveSize(drives_->viewport()->width(), drives_->fontMetrics().height() + 2);
  for (int i = 0; i < entries.size(); ++i) {
    auto* item = new QListWidgetItem(entries[i], drives_);
    item->setToolTip(entries[i]);
    item->setSizeHint(driveSize);
    // The added slash makes the match end at a folder name: "/mnt/usb" must not match
    // "/mnt/usb2/".
    const QString prefix = entries[i].endsWith('/') ? entries[i] : entries[i] + '/';
    // The longest match wins. For "/mnt/usb/pics/" the root matches with 1 character and
    // "/mnt/usb/" with 9, so the mount is selected.
    if (path.startsWith(prefix) && prefix.size() > bestLength) {
      selected = i;
      bestLength = static_cast<int>(prefix.size());
    }
  }
  drives_->setCurrentRow(selected);
}

void DstPathSelectDialog::folderSelected() {
  if (QListWidgetItem* item = folders_->currentItem()) enterFolder(item->text());
}

void DstPathSelectDialog::enterFolder(const QString& entry) {
  std::string p = bytes(currentPath());
  const std::string name = bytes(entry);
  if (compareFolded(name.c_str(), "..") == 0) {
    // Cut back to the parent: end the path just after its second-to-last separator.
    const std::size_t last = p.find_last_of('/', p.size() >= 2 ? p.size() - 2 : 0);
    // For "/home/a/" the search starts at index 6, before the closing slash, finds the one at
    // index 5 and keeps 6 characters: "/home/". The root is too short to cut and stays as it is.
    if (last != std::string::npos && p.size() >= 2) p.resize(last + 1);
  } else {
    // Entering a folder never makes a path longer than the platform takes.
    if (p.size() + name.size() + 1 > platform::kMaxPath) {
      // The path stays unchanged. With no current row, choosing the same folder again counts as a
      // change and is handled again.
      const QSignalBlocker block(folders_);
      folders_->setCurrentRow(-1);
      return;
    }
    p += name + "/";
  }
  refreshFolderView(text(p));
}

void DstPathSelectDialog::driveSelected() {
  QListWidgetItem* item = drives_->currentItem();
  if (!item) return;
  // The text is copied first, since refreshFolderView deletes the item.
  QString path = item->text();
  if (!path.endsWith('/')) path += '/';
  if (!platform::folderExists(bytes(path))) {
    // A starting point that has gone, such as an unmounted disk, shows its path over an empty
    // folder list. The drive list is left alone, so another entry can be chosen.
    pathDisplay_->setText(path);
    const QSignalBlocker block(folders_);
    folders_->clear();
    return;
  }
  refreshFolderView(path);
}

void DstPathSelectDialog::goToRoot() {
  // The root of the drive-list entry that holds the current path.
  const QString path = currentPath();
  QString best = "/";
  for (const QString& e : driveEntries(mountsFile_)) {
    const QString prefix = e.endsWith('/') ? e : e + '/';
    // Same longest-prefix rule as in refreshFolderView, so the button leads to the root of the
    // drive that is marked there.
    if (path.startsWith(prefix) && prefix.size() > best.size()) best = prefix;
  }
  refreshFolderView(best);
}

void DstPathSelectDialog::select() {
  // Cancelling never gets here, so selectedPath_ then still holds the starting path.
  selectedPath_ = currentPath();
  accept();
}

}  // namespace smx::app
