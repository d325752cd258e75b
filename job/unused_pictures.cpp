#include "job/unused_pictures.h"

namespace smx {

using platform::translateWith;

const UnusedPictureTexts kDialogUnusedPictureTexts = {
    "サブフォルダ%1個の画像%2個は使われていません（ｻﾌﾞﾌｫﾙﾀﾞも対象にすると使われます）",
    "拡張子が.jpg以外のJPEGファイル%1個は使われませんでした（例：%2）.「全ての画像形式」で取り込めます.",
    "他の画像形式のファイル%1個は使われませんでした（例：%2）.「全ての画像形式」で取り込めます.",
};

std::string unusedPicturesLines(const UnusedPictures& unused, const UnusedPictureTexts& texts,
                                const platform::MessageCatalog& messages) {
  auto line = [&messages](const char* text, const std::string& a, const std::string& b) {
    std::string filled = translateWith(messages, text, {a, b});
    filled.insert(filled.begin(), '\n');
    return filled;
  };
  std::string lines;
  const std::size_t folders = unused.subFolders.size();
  if (folders > 0) {
    lines += line(texts.subFolders, std::to_string(folders), std::to_string(unused.subFolderPictures()));
    for (std::size_t i = 0; i < folders && i < kNamedSubFolders; ++i) {
      lines += line("・%1（画像%2個）", unused.subFolders[i].name, std::to_string(unused.subFolders[i].pictures));
    }
    if (folders > kNamedSubFolders) {
      int32_t rest = 0;
      for (std::size_t i = kNamedSubFolders; i < folders; ++i) rest += unused.subFolders[i].pictures;
      lines += line("・ほかのサブフォルダ%1個（画像%2個）", std::to_string(folders - kNamedSubFolders), std::to_string(rest));
    }
  }
  if (unused.jpegCount > 0) lines += line(texts.otherJpegNames, std::to_string(unused.jpegCount), unused.jpegExample);
  if (unused.count > 0) lines += line(texts.otherFormats, std::to_string(unused.count), unused.example);
  return lines;
}

}  // namespace smx
