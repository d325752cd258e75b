#include "app/ui_common.h"

#include <algorithm>

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QPalette>
#include <QScreen>
#include <QTextBoundaryFinder>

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
  // Black texts for enabled controls only: a disabled one keeps a grey label,
  // as every disabled control does.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::WindowText, Qt::black);
    p.setColor(group, QPalette::ButtonText, Qt::black);
  }
  p.setColor(QPalette::Disabled, QPalette::WindowText, kDisabledText);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, kDisabledText);
  p.setColor(QPalette::Disabled, QPalette::Text, kDisabledText);
  dialog->setPalette(p);
  dialog->setAutoFillBackground(true);
}

int textOverflow(const QWidget* w) {
  if (const auto* label = qobject_cast<const QLabel*>(w)) {
    return label->text().isEmpty() || label->wordWrap() ? 0 : label->sizeHint().width() - label->width();
  }
  if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) return w->sizeHint().width() - w->width();
  if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    const int room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i) widest = std::max(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
    return widest - room;
  }
  return 0;
}

void makeRoomForTexts(QWidget* dialog, int gap) {
  // The controls on the grid: every child but the group boxes' frames.
  QList<QWidget*> controls;
  for (QWidget* w : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const bool groupFrame = qobject_cast<QFrame*>(w) && !qobject_cast<QLabel*>(w);
    if (!groupFrame && !w->isHidden()) controls << w;
  }
  std::stable_sort(controls.begin(), controls.end(), [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
  for (QWidget* w : controls) {
    const int need = textOverflow(w);
    if (need <= 0) continue;
    const QRect r = w->geometry();
    // The controls right of it whose rows it shares.
    QList<QWidget*> right;
    int next = dialog->width(), last = r.right();
    for (QWidget* o : controls) {
      const QRect g = o->geometry();
      if (o == w || g.left() <= r.left() || g.top() > r.bottom() || g.bottom() < r.top()) continue;
      right << o;
      next = std::min(next, g.left());
      last = std::max(last, g.right());
    }
    if (right.isEmpty()) {
      w->resize(std::min(r.width() + need, dialog->width() - r.left()), r.height());
      continue;
    }
    const int wanted = r.right() + need + gap;  // where the next control may begin
    const int shift = std::clamp(wanted - next + 1, 0, std::max(0, dialog->width() - 1 - last));
    for (QWidget* o : right) o->move(o->x() + shift, o->y());
    w->resize(std::min(r.width() + need, next + shift - gap - r.left()), r.height());
  }
}

void centreOver(QWidget* window, const QWidget* over) {
  if (!over) return;
  const QRect target(over->mapToGlobal(QPoint(0, 0)), over->size());
  // A window not shown yet has no frame: the window manager adds one like
  // the main window's around the position asked for, which is taken as the
  // client's. The frame, caption included, is what is centred.
  const QWidget* top = over->window();
  const int left = top->geometry().left() - top->frameGeometry().left();
  const int above = top->geometry().top() - top->frameGeometry().top();
  QSize frame = window->frameGeometry().size();
  QPoint inset(0, 0);
  if (window->frameGeometry() == window->geometry() && top != window) {
    frame += top->frameGeometry().size() - top->geometry().size();
    inset = QPoint(left, above);
  }
  QPoint at(target.left() + (target.width() - frame.width()) / 2, target.top() + (target.height() - frame.height()) / 2);
  // Over a dialog wider or taller than its scrolling window, the centre
  // may lie near the screen's edge: the window stays on the screen.
  if (const QScreen* s = over->screen()) {
    const QRect room = s->availableGeometry();
    at.setX(std::max(room.left(), std::min(at.x(), room.right() + 1 - frame.width())));
    at.setY(std::max(room.top(), std::min(at.y(), room.bottom() + 1 - frame.height())));
  }
  window->move(at + inset);
}

DialogMessageBox::DialogMessageBox(Icon icon, const QString& caption, const QString& text, StandardButtons buttons,
                                   QWidget* over)
    : QMessageBox(icon, caption, text, buttons, over), over_(over) {}

namespace {
// The text with a zero-width space after each character of every run
// between two line-break opportunities that is wider than `room`: a long
// file name then breaks where the label ends instead of running past it.
// Every other run is left as it is.
QString breakableText(const QString& text, const QFontMetrics& metrics, int room) {
  QString out;
  QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
  qsizetype from = 0;
  while (from < text.size()) {
    breaks.setPosition(from);
    qsizetype to = breaks.toNextBoundary();
    if (to < 0) to = text.size();
    const QString run = text.mid(from, to - from);
    if (metrics.horizontalAdvance(run) <= room) {
      out += run;
    } else {
      QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, run);
      qsizetype at = 0;
      for (qsizetype next = characters.toNextBoundary(); next > 0; next = characters.toNextBoundary()) {
        out += run.mid(at, next - at);
        if (next < run.size() && !run[next].isSpace()) out += QChar(0x200B);
        at = next;
      }
    }
    from = to;
  }
  return out;
}
}  // namespace

void DialogMessageBox::showEvent(QShowEvent* e) {
  // QMessageBox wraps any text wider than half the screen (at most 500
  // pixels), which left the last characters of a Japanese sentence alone on
  // a line. A label that asks for its widest line keeps the lines whole.
  if (auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    int widest = 0;
    for (const QString& line : text().split(QLatin1Char('\n'))) {
      widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    }
    int room = 1000;
    if (QScreen* s = screen()) room = s->availableGeometry().width() - 160;
    const int width = std::min(widest + 4, std::max(room, 200));
    // Where the screen is too narrow for a line, the line wraps; a run
    // that cannot wrap (a long path) would be cut at the label's edge, so
    // the box shows a copy of the text that may break inside it. The
    // box's own text stays as it was (what Ctrl+C copies).
    const QString shown = breakableText(text(), label->fontMetrics(), width - 4);
    if (shown != text() && !shownText_) {
      shownText_ = new QLabel(shown, this);
      shownText_->setObjectName(QStringLiteral("dialog-msgbox-text"));
      shownText_->setTextFormat(Qt::PlainText);
      shownText_->setWordWrap(true);
      shownText_->setAlignment(label->alignment());
      shownText_->setIndent(label->indent());
      shownText_->setContentsMargins(label->contentsMargins());
      shownText_->setTextInteractionFlags(label->textInteractionFlags());
      if (QLayoutItem* replaced = layout() ? layout()->replaceWidget(label, shownText_) : nullptr) {
        delete replaced;  // the layout's item of the label (the label stays the box's)
        label->hide();
        shownText_->show();  // a child made while its window is shown
      } else {
        delete shownText_;
        shownText_ = nullptr;
      }
    }
    (shownText_ ? shownText_ : label)->setMinimumWidth(width);
  }
  QMessageBox::showEvent(e);
  centreOver(this, over_);
}

}  // namespace smx::app

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QPainter>
#include <QPen>
#include <QProxyStyle>
#include <QStyleOption>
#include <QStyleFactory>
#include <QTranslator>

static void registerResources() { Q_INIT_RESOURCE(stillmux); }

namespace smx::app {

namespace {
// Fusion opens a combo box's list as a menu as tall as its items, which
// ignores maxVisibleItems: the 120 display times filled the screen. As a
// list it shows that many items and a scroll bar.
class DialogStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == QStyle::SH_ComboBox_Popup) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
  // Fusion marks a focused button by the same outline as the default
  // button, and only after a key moved the focus: the default Exit button
  // never looked focused. A dotted rectangle inside the focused button
  // shows where Enter and Space go.
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_PushButton && (option->state & State_HasFocus)) {
      painter->save();
      painter->setPen(QPen(option->palette.color(QPalette::ButtonText), 1, Qt::DotLine));
      painter->setBrush(Qt::NoBrush);
      painter->drawRect(option->rect.adjusted(3, 3, -4, -4));
      painter->restore();
    }
  }
};
}  // namespace

void initApplication() {
  registerResources();
  QApplication::setStyle(new DialogStyle(QStyleFactory::create("Fusion")));
  QApplication::setWindowIcon(QIcon(":/stillmux/icon.png"));
}

void setUiLanguage(platform::Language language) {
  for (QTranslator* t : qApp->findChildren<QTranslator*>(QStringLiteral("stillmux-translator"), Qt::FindDirectChildrenOnly)) {
    QCoreApplication::removeTranslator(t);
    delete t;
  }
  auto install = [](const QString& file, const QString& folder) {
    auto* t = new QTranslator(qApp);
    t->setObjectName(QStringLiteral("stillmux-translator"));
    if (t->load(file, folder)) {
      QCoreApplication::installTranslator(t);
      return true;
    }
    delete t;
    return false;
  };
  if (language == platform::Language::English) {
    // The program's own texts; Qt's standard buttons are English already.
    install(QStringLiteral("stillmux_en"), QStringLiteral(":/i18n"));
  } else {
    // The texts are Japanese as written; Qt's own (Yes, No, OK, ...) come
    // from Qt's Japanese catalog.
    install(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  }
}

platform::Language startUiLanguage() {
  const platform::Language language = platform::messageLanguageOfEnvironment();
  setUiLanguage(language);
  return language;
}

}  // namespace smx::app
