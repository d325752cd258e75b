#include "app/ui_common.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>

namespace smx::app {

QFont gothicFont(bool proportional) {
  const QStringList fixed = {"ＭＳ ゴシック", "IPAGothic", "Noto Sans Mono CJK JP", "Noto Sans CJK JP"};
  const QStringList prop = {"ＭＳ Ｐゴシック", "IPAPGothic", "Noto Sans CJK JP", "Noto Sans Mono CJK JP"};
  const QStringList families = QFontDatabase::families();
  QFont font;
  for (const QString& name : proportional ? prop : fixed) {
    if (families.contains(name)) {
      font = QFont(name);
      break;
    }
  }
  font.setPixelSize(16);  // 12 points at 96 dots per inch
  return font;
}

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics m(font);
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  charWidth = (m.horizontalAdvance(letters) / 26 + 1) / 2;
  charHeight = font.pixelSize() > 0 ? font.pixelSize() : m.height();
}

void applyDialogColours(QWidget* dialog) {
  const QColor grey(192, 192, 192);
  QPalette p = dialog->palette();
  p.setColor(QPalette::Window, grey);
  p.setColor(QPalette::Button, grey);
  p.setColor(QPalette::WindowText, Qt::black);
  p.setColor(QPalette::ButtonText, Qt::black);
  dialog->setPalette(p);
  dialog->setAutoFillBackground(true);
}

}  // namespace smx::app

#include <QApplication>
#include <QIcon>
#include <QStyleFactory>

static void registerResources() { Q_INIT_RESOURCE(stillmux); }

namespace smx::app {
void initApplication() {
  registerResources();
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setWindowIcon(QIcon(":/stillmux/icon.png"));
}
}  // namespace smx::app
