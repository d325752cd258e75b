// A slide list: the pictures of a disc in play order, each with its own
// display time and caption, cut into named titles. Read from and written
// back to a UTF-8 text file, one picture a line:
//
//   # title: Summer 2025
//   photos/beach 1.jpg | 5 | Grandma's garden
//   photos/beach 2.jpg
//   /home/me/scan.png |  | Two lines\nof caption
//   photos/beach 3.jpg | 4 |  | crossfade
//
// PATH | SECONDS | CAPTION | TRANSITION, the later fields optional; spaces around the bars
// are ignored; "\|" is a '|' inside a field, "\n" a line break of the
// caption, "\\" a backslash. PATH is relative to the list's folder or full.
// SECONDS is 0.5 to 60 in steps of 0.5. TRANSITION is the transition out of
// the picture into the next of its title, by the names of the "transition"
// setting (none, crossfade, black, wipe); empty: the job's. "# title: NAME"
// begins a new title;
// any other line beginning with '#' is a comment, but one of the form
// "# word:" with a lower-case word is a directive and must be known. Blank
// lines are ignored.
//
// FFmpeg's concat files ("ffconcat version 1.0", "file PATH", "duration
// SECONDS") are read too; their durations are rounded to the nearest half
// second.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.h"

namespace smx {

struct SlidePicture {
  std::string path;      // as the list names it (relative to the list's folder or full)
  std::string fullPath;  // the full path it names (filled by the reader)
  int32_t units = 0;     // display time in half seconds, 1..120; 0: the job's own time
  std::string caption;   // "" : none; at most one '\n'
  int32_t line = 0;      // the line it was read from (0: not read from a file)
  int32_t transition = -1;  // into the next picture of its title: a Transition code; -1: the job's
};

struct SlideTitle {
  std::string name;  // "" : no name given (the program names it by number)
  std::vector<SlidePicture> pictures;
  int32_t line = 0;  // the "# title:" line (0: none)
};

struct SlideList {
  std::vector<SlideTitle> titles;  // never an empty title once read
};

enum class SlideListError {
  None,
  CannotOpen,        // the list file cannot be read
  NotText,           // not UTF-8 text (or a NUL byte)
  UnknownDirective,  // "# word:" that is no directive of the list
  BadLine,           // a line that is no picture (too many fields, an empty path, a bad ffconcat line)
  BadTime,           // SECONDS is not 0.5 to 60 in steps of 0.5
  BadCaption,        // more than two lines
  BadTransition,     // TRANSITION is no transition's name
  MissingPicture,    // no such file
  NotAPicture,       // a file of no picture format the program reads
  TooManyPictures,   // a 100th picture in a title
  TooManyPicturesWithCards,  // a 99th picture in a title that opens with its title card
  TooManyTitles,     // a 100th title
  NoPictures,        // the list names no picture
};

// What went wrong and where: the list file and its line (1 from the top; 0
// for the file as a whole), and the field or path concerned.
struct SlideListProblem {
  SlideListError error = SlideListError::None;
  std::string file;
  int32_t line = 0;
  std::string detail;
};

constexpr int32_t kMaxSlideTitles = 99;
constexpr int32_t kMaxSlidesPerTitle = 99;
constexpr int32_t kMinSlideUnits = 1;    // 0.5 s
constexpr int32_t kMaxSlideUnits = 120;  // 60 s

// Parses the text of a list (either format) whose file is listPath (a full
// path: relative picture paths are taken from its folder). Fills every
// picture's fullPath, but looks at no file. False, with problem filled, at
// the first error; out is then left as far as it was read.
bool parseSlideList(std::string_view text, const std::string& listPath, SlideList& out, SlideListProblem& problem);

// Reads and parses the file at listPath, then checks every picture: a file
// that exists, of a picture format the program reads.
bool readSlideList(const std::string& listPath, SlideList& out, SlideListProblem& problem);

// The list in the slide-list format, every field escaped so that
// parseSlideList gives the same titles, paths, times and captions back.
std::string slideListText(const SlideList& list);
// Writes slideListText to path (through path + ".new", renamed over it only
// once whole). False when it could not be written.
bool writeSlideList(const std::string& path, const SlideList& list);

// The problem as one line for a message: "FILE:LINE: what".
std::string slideListProblemText(const SlideListProblem& problem, const platform::MessageCatalog& messages);

}  // namespace smx
