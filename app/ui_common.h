// What every window of the desktop program shares: the dialog font, dialog
// units, the light-grey colouring and the program's caption.
#pragma once

#include <QColor>
#include <QLabel>
#include <QFont>
#include <QMessageBox>
#include <QRect>
#include <QString>
#include <QWidget>

#include "platform/messages.h"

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
// Disabled controls draw their texts in this grey.
inline const QColor kDisabledText{128, 128, 128};

// A message box of the program: as wide as its longest line (up to what the
// screen holds), so that a line breaks only where the text breaks it, and
// centred over the widget it belongs to, whichever window was last active.
// On a screen too narrow for a line the line wraps, a long path included.
class DialogMessageBox : public QMessageBox {
 public:
  DialogMessageBox(Icon icon, const QString& caption, const QString& text, StandardButtons buttons, QWidget* over);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QWidget* over_;
  QLabel* shownText_ = nullptr;  // the text as it may break, where a run is wider than the box
};

// How many pixels wider a control must be to show its text whole: a label,
// a check box or a radio button (its size hint), a combo box (its widest
// item in its field); 0 or less when it fits, or for any other control.
int textOverflow(const QWidget* control);

// Gives every label, check box, radio button and combo box of a dialog laid
// out on a fixed grid the width its text asks for, where a translation (or a font)
// made it wider than its place: it grows to the right into the free room
// of its row; where that is too little, the controls right of it on its row
// move right (keeping `gap` pixels before the next one), as far as the
// dialog's width allows. Texts that fit keep their place and size.
void makeRoomForTexts(QWidget* dialog, int gap);

// Moves a window so that its centre is the centre of over (on the screen).
void centreOver(QWidget* window, const QWidget* over);

}  // namespace smx::app

namespace smx::app {
// Registers the program's built-in resources (its icon) and sets the style
// and window icon; call once after the QApplication exists.
void initApplication();
// Installs the translators of a language: the program's English texts
// (built from app/translations/stillmux_en.ts) for English, Qt's own
// Japanese texts for Japanese. Replaces what an earlier call installed.
void setUiLanguage(platform::Language language);
// The language of the locale variables (LC_ALL, LC_MESSAGES, LANG), with its
// translators installed: what the program starts with.
platform::Language startUiLanguage();
}  // namespace smx::app
