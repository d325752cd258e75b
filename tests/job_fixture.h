// One conversion run of the desktop program's job behind a silent user
// interface, in a fresh temporary folder that is both the program's folder
// and its own settings folder.
#pragma once

#include <memory>
#include <string>

#include "job/conversion.h"
#include "tests/silent_ui.h"
#include "tests/test_support.h"

namespace smx::test {

struct JobRun {
  TempDir dir;
  AppState app;
  SilentUi ui;
  std::unique_ptr<Workspace> ws = std::make_unique<Workspace>();
  // The pictures are read from dir/input (made empty here), the disc is
  // written to dir/output.
  explicit JobRun(const std::string& output = "out/VIDEO_TS", const std::string& input = "in") {
    app.programFolder = dir.path();
    app.ownFolder = dir.path();
    setStartupDefaults(app.settings, dir.path());
    setStartupDefaults(ui.controls, dir.path());
    ui.input = dir / input;
    ui.output = dir / output;
    makeFolders(ui.input);
  }
  ConversionOutcome go() { return createDvdImage(app, *ws, ui); }
  // The text of the last message shown, empty when there was none.
  std::string lastMessage() const { return ui.messages.empty() ? "" : ui.messages.back().text; }
};

}  // namespace smx::test
