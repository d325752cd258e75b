// stillmux: the desktop program. Command-line arguments have no effect.
#include <QApplication>
#include <QIcon>

#include "app/frame_window.h"
#include "app/ui_common.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  smx::app::initApplication();
  const smx::platform::Language language = smx::app::startUiLanguage();
  smx::app::TMyApp app(smx::platform::executablePath(), language);
  app.initMainWindow();
  app.run();
  return 0;
}
