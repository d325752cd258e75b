// The lines of a run's final message on the pictures its scan left out:
// each group with its count, an example or the sub-folders' names, and the
// setting that takes them, as the front end names it.
#pragma once

#include <string>

#include "job/input_list.h"
#include "platform/messages.h"

namespace smx {

// The source texts of the lines; each names the front end's own control.
struct UnusedPictureTexts {
  const char* subFolders;    // %1 sub-folders, %2 pictures
  const char* otherJpegNames;  // %1 files, %2 the first of them
  const char* otherFormats;  // %1 files, %2 the first of them
};

// The desktop program's texts, naming its check boxes.
extern const UnusedPictureTexts kDialogUnusedPictureTexts;

// Sub-folders named one by one in the message; the rest are summed up.
constexpr std::size_t kNamedSubFolders = 5;

// Every line, each beginning with '\n'; "" when nothing was left out.
std::string unusedPicturesLines(const UnusedPictures& unused, const UnusedPictureTexts& texts,
                                const platform::MessageCatalog& messages);

}  // namespace smx
