// What every window of the desktop program shares: the dialog font, dialog
// units, the light-grey colouring and the program's caption.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

namespace smx::app {

inline const QString kProgramCaption = QStringLiteral("Stillmux Ver 1.20  (Orvane)");

// "ＭＳ ゴシック" (fixed pitch) and "ＭＳ Ｐゴシック" (proportional), 12 points,
// falling back to the first installed Japanese Gothic font.
QFont gothicFont(bool proportional = false);

// Dialog units of a font: x = dlu * average character width / 4,
// y = dlu * character height / 8, the character height being the font's
// pixel size (its em), as a dialog template's font measures it.
struct DialogUnits {
  int charWidth = 8;
  int charHeight = 16;
  explicit DialogUnits(const QFont& font);
  int x(int dlu) const { return dlu * charWidth / 4; }
  int y(int dlu) const { return dlu * charHeight / 8; }
  QRect rect(int x0, int y0, int w, int h) const { return QRect(x(x0), y(y0), x(w), y(h)); }
};

// Light grey (192, 192, 192) behind the dialog, its static texts and buttons;
// edits, lists and combo boxes keep their own colours.
void applyDialogColours(QWidget* dialog);

}  // namespace smx::app

namespace smx::app {
// Registers the program's built-in resources (its icon) and sets the style
// and window icon; call once after the QApplication exists.
void initApplication();
}  // namespace smx::app
