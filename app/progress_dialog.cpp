#include "app/progress_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>

#include "app/ui_common.h"

namespace smx::app {

ProgressDialog::ProgressDialog(QWidget* parent, bool& cancelRequested, const platform::MessageCatalog* messages)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      cancelRequested_(cancelRequested),
      messages_(messages) {
  setFont(gothicFont());
  applyDialogColours(this);
  setModal(false);
  setWindowTitle(tr("進度表示"));
  const DialogUnits du(font());
  setFixedSize(du.x(120), du.y(30));
  centreOverParent();
  layOutBar();
  drawBar(0, 1, kProgressBlue);  // the empty bar from the start
}

void ProgressDialog::centreOverParent() {
  // Centred over the main dialog, not kept on the screen.
  if (QWidget* parent = parentWidget()) {
    const QRect p(parent->mapToGlobal(QPoint(0, 0)), parent->size());
    move(p.left() + (p.width() - width()) / 2, p.top() + (p.height() - height()) / 2);
  }
}

void ProgressDialog::layOutBar() {
  const int w = width(), h = height();
  barRect_ = QRect(QPoint(w / 16, h / 3), QPoint(w - w / 16 - 1, h - h / 3 - 1));
  surface_ = QImage(w, h, QImage::Format_RGB32);
  surface_.fill(QColor(192, 192, 192));
}

int ProgressDialog::widthForCaption(const QString& caption) {
  // The window manager draws the caption in its own (often bold) font, with
  // the icon and the close box beside it: measured in a bold application
  // font, with room for those.
  QFont titleFont = QApplication::font();
  titleFont.setBold(true);
  const QFontMetrics metrics(titleFont);
  return metrics.horizontalAdvance(caption) + 4 * metrics.height() + 16;
}

void ProgressDialog::setCaption(const std::string& caption) {
  if (closed_) return;
  const QString text =
      QString::fromUtf8(messages_ ? platform::translate(*messages_, caption.c_str()) : caption.c_str());
  setWindowTitle(text);
  // A caption the window is too narrow for widens it (never narrows it):
  // the bar is drawn again across the new width.
  if (const int wanted = widthForCaption(text); wanted > width()) {
    setFixedSize(wanted, height());
    centreOverParent();
    layOutBar();
    drawBar(0, 1, kProgressBlue);
    update();
  }
}

int ProgressDialog::filledWidth(int innerWidth, int32_t done, int32_t total) {
  return static_cast<int>(static_cast<double>(innerWidth) * done / total + 0.5);
}

void ProgressDialog::drawProgress(int32_t done, int32_t total, Rgb colour) {
  if (closed_ || total <= 0) return;
  drawBar(done, total, colour);
  update();
}

void ProgressDialog::drawBar(int32_t done, int32_t total, Rgb colour) {
  const int L = barRect_.left(), T = barRect_.top(), R = barRect_.right() + 1, B = barRect_.bottom() + 1;
  QPainter p(&surface_);
  p.setPen(Qt::NoPen);
  p.fillRect(QRect(QPoint(L, T), QPoint(R - 1, B - 1)), Qt::black);  // the one-pixel border
  const int l = L + 1, t = T + 1, r = R - 1, b = B - 1;
  const int x = filledWidth(r - l, done, total);
  if (x > 0) p.fillRect(QRect(l, t, x, b - t), QColor(colour.r, colour.g, colour.b));
  if (r - l - x > 0) p.fillRect(QRect(l + x, t, r - l - x, b - t), Qt::white);
}

void ProgressDialog::pumpMessages() { QCoreApplication::processEvents(); }

void ProgressDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, surface_);
}

void ProgressDialog::closeEvent(QCloseEvent* e) {
  closed_ = true;
  cancelRequested_ = true;
  QDialog::closeEvent(e);
}

void ProgressDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    close();
    return;
  }
  QDialog::keyPressEvent(e);
}

}  // namespace smx::app
