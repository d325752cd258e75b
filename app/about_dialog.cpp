#include "app/about_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/ui_common.h"
#include "platform/file.h"

namespace smx::app {

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setFont(gothicFont(true));
  applyDialogColours(this);
  setWindowTitle(tr("バージョン情報"));
  const DialogUnits du(font());
  setFixedSize(du.x(200), du.y(75));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setGeometry(du.rect(150, 19, 40, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* icon = new QLabel(this);
  icon->setGeometry(du.rect(5, 9, 16, 16));
  icon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
  auto* version = new QLabel(this);
  version->setObjectName("version");
  version->setGeometry(du.rect(30, 9, 160, 10));
  version->setText(kProgramCaption);

  // Over the main window: centred across, a third down below the caption
  // and menu bar, pushed back onto the screen at the right and bottom.
  if (QWidget* top = parent ? parent->window() : nullptr) {
    const QRect p = top->frameGeometry();
    const int caption = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int menu = QApplication::style()->pixelMetric(QStyle::PM_MenuBarItemSpacing) + fontMetrics().height();
    int dx = (p.width() - width()) / 2;
    if (dx < 0) dx = 0;
    int dy = caption + (p.height() - height()) / 3 + menu;
    if (dy < 0) dy = 0;
    int left = p.left() + dx, top2 = p.top() + dy;
    if (QScreen* screen = QApplication::primaryScreen()) {
      const QRect s = screen->geometry();
      if (left + width() > s.width()) left -= left + width() - s.width();
      if (top2 + height() > s.height()) top2 -= top2 + height() - s.height();
    }
    move(left, top2);
  }
}

QImage LogoPicture::toImage() const {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* row = pixels + static_cast<std::size_t>(kHeight - 1 - y) * kWidth;  // bottom row first
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < kWidth; ++x) out[x] = 0xFF000000u | colours[row[x]];
  }
  return image;
}

void loadLogo(const std::string& path, LogoPicture& picture) {
  const platform::File f(path, "rb");
  if (!f) return;
  uint8_t header[54];
  if (std::fread(header, 1, sizeof header, f.get()) != sizeof header || header[0] != 'B' || header[1] != 'M') return;
  auto le32 = [&](int at) {
    return static_cast<uint32_t>(header[at]) | static_cast<uint32_t>(header[at + 1]) << 8 |
           static_cast<uint32_t>(header[at + 2]) << 16 | static_cast<uint32_t>(header[at + 3]) << 24;
  };
  const int32_t width = static_cast<int32_t>(le32(18));
  const int32_t height = static_cast<int32_t>(le32(22));
  const uint32_t compression = le32(30);
  // Run-length encoded data would be copied undecoded into the picture as
  // noise: only uncompressed files are taken.
  if (compression != 0) return;
  uint32_t n = le32(46);
  if (n == 0 || n > 256) n = 256;
  uint8_t table[1024] = {};
  (void)std::fread(table, 4, n, f.get());
  for (uint32_t i = 0; i < n; ++i) {
    picture.colours[i] = static_cast<uint32_t>(table[4 * i + 2]) << 16 | static_cast<uint32_t>(table[4 * i + 1]) << 8 |
                         table[4 * i];
  }
  // Rows of one byte per pixel follow the table. A file of 320 x 200 fills
  // the picture row for row; larger files are cut to its 64,000 bytes, and
  // rows of another width are taken as they come.
  const int64_t stride = width > 0 ? (static_cast<int64_t>(width) + 3) / 4 * 4 : 0;
  const int64_t rows = height > 0 ? height : 0;
  int64_t want = stride * rows;
  if (want > LogoPicture::kPixelBytes) want = LogoPicture::kPixelBytes;
  if (want > 0) (void)std::fread(picture.pixels, 1, static_cast<std::size_t>(want), f.get());
}

LogoDialog::LogoDialog(QWidget* parent, const std::string& logoPath, int milliseconds)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  // The initial picture: the program's colours, dark blue with a lighter band.
  for (int i = 0; i < 256; ++i) picture_.colours[i] = static_cast<uint32_t>(0x102040 + (i << 8) / 4);
  std::memset(picture_.pixels, 0, sizeof picture_.pixels);
  setFixedSize(LogoPicture::kWidth, LogoPicture::kHeight);
  if (parent) move(parent->mapToGlobal(QPoint(140, 90)));
  loadLogo(logoPath, picture_);
  QTimer::singleShot(milliseconds, this, &QDialog::close);
}

void LogoDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, picture_.toImage());
}

}  // namespace smx::app
