// The user interface the conversion tests run behind.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "job/conversion.h"

namespace smx::test {

struct Message {
  std::string text, caption;
  MessageIcon icon;
};

class CancellingSink : public ProgressSink {
 public:
  int cancelAfter = -1;  // draws before the cancel; -1 never
  std::string cancelDuring;  // or: cancel at the first poll under this caption
  int draws = 0;
  int32_t lastDone = -1, lastTotal = -1;
  std::vector<std::string> captions;
  struct Draw {
    std::string caption;  // the caption it was drawn under
    int32_t done, total;
    bool operator==(const Draw&) const = default;
  };
  std::vector<Draw> drawn;
  std::function<void(const std::string&)> onCaption;  // what a test does when a step begins
  void setCaption(const std::string& c) override {
    captions.push_back(c);
    if (onCaption) onCaption(c);
  }
  void drawProgress(int32_t done, int32_t total, Rgb colour) override {
    ++draws;
    drawn.push_back({captions.empty() ? std::string() : captions.back(), done, total});
    if (colour.g == 0) {
      lastDone = done;
      lastTotal = total;
    }
  }
  void pumpMessages() override {}
  bool isCancelled() override {
    if (!cancelDuring.empty() && !captions.empty() && captions.back() == cancelDuring) return true;
    return cancelAfter >= 0 && draws >= cancelAfter;
  }
};

// The one silent user interface of the tests: it answers from its fields,
// records every message and question, and never shows a window. Its sink
// cancels the run after a given number of progress draws when asked to.
class SilentUi : public ConversionUi {
 public:
  std::string input, output;
  JobSettings controls;
  bool answer = true;
  std::vector<bool> answers;  // to the questions in turn; `answer` once they run out
  int questions = 0;
  std::vector<Message> asked;  // the questions, in turn
  std::vector<Message> messages;
  CancellingSink sink;
  bool progressOpen = false;

  void readFolderTexts(std::string& in, std::string& out) override {
    in = input;
    out = output;
  }
  void readControls(JobSettings& s) override {
    const std::string a = s.inputFolder, b = s.outputFolder, c = s.inputFolderText, d = s.outputFolderText;
    s = controls;
    s.inputFolder = a;
    s.outputFolder = b;
    s.inputFolderText = c;
    s.outputFolderText = d;
  }
  void showMessage(const std::string& text, const char* caption, MessageIcon icon) override {
    EXPECT_FALSE(progressOpen) << "a message box over the progress window";
    messages.push_back({text, caption, icon});
  }
  bool askYesNo(const std::string& text, const char* caption) override {
    EXPECT_STREQ(caption, "確認");
    asked.push_back({text, caption, MessageIcon::Question});
    ++questions;
    return static_cast<std::size_t>(questions) <= answers.size() ? answers[questions - 1] : answer;
  }
  void setWaitCursor(bool) override {}
  ProgressSink& openProgress(const std::string& caption) override {
    progressOpen = true;
    sink.captions.push_back(caption);
    return sink;
  }
  void closeProgress() override { progressOpen = false; }
};

}  // namespace smx::test
