// The picture list window's first screen of thumbnails: the time from
// opening the window (the scan included) until every picture row in view
// has its thumbnail, with an empty thumbnail cache (cold) and again with the
// cache the first opening filled (warm); also until every thumbnail is
// there, and the longest the window's event loop was kept from running.
//   QT_QPA_PLATFORM=offscreen build-bench/bin/stillmux_thumbnail_bench PHOTOS [RUNS]
// (bench/thumbnails.sh makes the photos and runs it).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/frame_window.h"
#include "app/picture_list.h"
#include "app/ui_common.h"

namespace {

struct Opening {
  double firstScreenMs = 0, allMs = 0, longestStallMs = 0;
  int inView = 0, pictures = 0;
};

Opening openOnce(smx::app::TMyApp& app, const smx::JobSettings& settings) {
  Opening o;
  QElapsedTimer clock;
  clock.start();
  smx::app::PictureListWindow window(nullptr, settings, app.state(), *QThreadPool::globalInstance());
  window.show();
  // The picture rows the list shows at the window's size.
  auto inView = [&] {
    std::vector<QListWidgetItem*> rows;
    const QRect view = window.list()->viewport()->rect();
    for (int r = 0; r < window.list()->count(); ++r) {
      QListWidgetItem* item = window.list()->item(r);
      if (window.pictureOfRow(r) >= 0 && window.list()->visualItemRect(item).intersects(view)) rows.push_back(item);
    }
    return rows;
  };
  qint64 last = clock.elapsed();
  bool firstDone = false;
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 now = clock.elapsed();
    o.longestStallMs = std::max(o.longestStallMs, static_cast<double>(now - last));
    last = now;
    if (!window.listIsRead()) continue;  // the scan, on its worker
    o.pictures = window.listing().result > 0 ? static_cast<int>(window.listing().pictures.size()) : 0;
    const std::vector<QListWidgetItem*> rows = inView();
    if (!firstDone && !rows.empty() &&
        std::all_of(rows.begin(), rows.end(), [](QListWidgetItem* i) { return !i->icon().isNull(); })) {
      firstDone = true;
      o.firstScreenMs = static_cast<double>(now);
      o.inView = static_cast<int>(rows.size());
    }
    bool all = true;
    for (int k = 0; k < o.pictures && all; ++k) all = !window.pictureItem(k)->icon().isNull();
    if (all && firstDone) {
      o.allMs = static_cast<double>(now);
      break;
    }
    if (now > 600000) break;  // ten minutes: something is wrong
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  smx::app::initApplication();
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PHOTOS [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  QTemporaryDir home;
  smx::app::TMyApp app(home.path().toStdString() + "/stillmux");
  app.initMainWindow(0);
  smx::JobSettings settings = app.state().settings;
  settings.inputFolderText = QDir(QString::fromLocal8Bit(argv[1])).absolutePath().toStdString();
  settings.inputFolder = smx::normalizeFolderPath(settings.inputFolderText);
  std::printf("run  cache  pictures  in-view  first-screen-ms  all-ms  longest-stall-ms\n");
  for (int run = 1; run <= runs; ++run) {
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    for (const char* kind : {"cold", "warm"}) {
      const Opening o = openOnce(app, settings);
      std::printf("%3d  %-5s  %8d  %7d  %15.0f  %6.0f  %16.0f\n", run, kind, o.pictures, o.inView, o.firstScreenMs,
                  o.allMs, o.longestStallMs);
      std::fflush(stdout);
    }
  }
  return 0;
}
