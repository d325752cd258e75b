// The version dialog and the start-up logo.
#pragma once

#include <QDialog>
#include <QImage>
#include <string>

namespace smx::app {

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent);
};

// The logo picture: 320 x 200 pixels of 8-bit colour indexes with a
// 256-entry colour table, bottom row first.
struct LogoPicture {
  static constexpr int kWidth = 320, kHeight = 200, kPixelBytes = kWidth * kHeight;
  uint8_t pixels[kPixelBytes] = {};
  uint32_t colours[256] = {};  // 0xRRGGBB
  QImage toImage() const;
};

// Reads "LOGO.BMP" into the picture: the colour table right after the
// 54 header bytes, then the pixel rows right after the table, at most the
// picture's 64,000 bytes. A missing or rejected file leaves the picture as
// it was; a short file leaves the rest as it was.
void loadLogo(const std::string& path, LogoPicture& picture);

class LogoDialog : public QDialog {
  Q_OBJECT
 public:
  LogoDialog(QWidget* parent, const std::string& logoPath, int milliseconds = 2000);
  const LogoPicture& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  LogoPicture picture_;
};

}  // namespace smx::app
