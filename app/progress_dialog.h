// The progress window of a conversion: its caption names the phase, its
// client area shows the bar. Closing it (close box, Esc, Enter) asks the run
// to stop.
#pragma once

#include <QDialog>
#include <QImage>

#include "platform/messages.h"
#include "platform/progress_sink.h"

namespace smx::app {

class ProgressDialog : public QDialog, public ProgressSink {
  Q_OBJECT
 public:
  // cancelRequested is set when the window is closed; the captions the run
  // sets are looked up in messages (none: shown as they are).
  ProgressDialog(QWidget* parent, bool& cancelRequested, const platform::MessageCatalog* messages = nullptr);

  // ProgressSink
  void setCaption(const std::string& caption) override;
  void drawProgress(int32_t done, int32_t total, Rgb colour) override;
  void pumpMessages() override;
  bool isCancelled() override { return cancelRequested_; }

  QRect barRect() const { return barRect_; }
  // What the client area shows.
  const QImage& surface() const { return surface_; }

  // Fills the inner part of the bar: returns x, the filled width.
  static int filledWidth(int innerWidth, int32_t done, int32_t total);
  // The least width at which a window caption shows the whole text.
  static int widthForCaption(const QString& caption);

 protected:
  void paintEvent(QPaintEvent*) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void reject() override { close(); }
  void accept() override { close(); }

 private:
  // Paints the bar into the surface: the border, done/total filled in colour.
  void drawBar(int32_t done, int32_t total, Rgb colour);
  // The bar's place and the surface for the window's present size.
  void layOutBar();
  void centreOverParent();

  bool& cancelRequested_;
  const platform::MessageCatalog* messages_;
  QImage surface_;
  QRect barRect_;
  bool closed_ = false;
};

}  // namespace smx::app
