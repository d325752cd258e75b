// Picture files of every format the converter reads, made by the tests with
// each format's own library (heif-enc for HEIF), from a picture in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace smx::test {

enum class FileFormat { Jpeg, Png, Webp, Heif, Tiff, Gif };

// How the samples are stored in the file.
enum class Samples {
  Rgb8,
  Rgb16,       // each 8-bit value v stored as v * 257 plus up to +-100, so only rounding gives v back
  Rgba8,
  Rgba16,
  Grey8,       // the red channel of the picture is stored
  Grey16,
  GreyAlpha8,
  Palette8,    // the picture must use at most 256 colours
  PaletteAlpha8  // palette whose first entry is fully transparent (tRNS / transparent index)
};

// What a sample layout holds.
bool hasAlpha(Samples s);
bool isGrey(Samples s);
bool isPalette(Samples s);

struct FileRecipe {
  FileFormat format = FileFormat::Png;
  Samples samples = Samples::Rgb8;
  int orientation = 0;  // 0: none stored; 1 to 8: EXIF / TIFF value stored
  bool lossless = true;  // WebP and HEIF only
  bool interlaced = false;  // PNG and GIF
  // HEIF only: made with libheif's encoder, the orientation as irot/imir
  // boxes and, as phones write it, as an EXIF block too.
  bool heifTransform = false;
  // PNG, and HEIF made with libheif's encoder: an EXIF DateTimeOriginal
  // ("YYYY:MM:DD hh:mm:ss") stored beside the orientation; null: none.
  const char* taken = nullptr;
};

// The alpha plane used for the alpha cases: a smooth ramp with a fully
// transparent and a fully opaque band.
std::vector<uint8_t> alphaPlane(int width, int height);
// The picture quantised to the 6 x 6 x 6 colour cube (216 colours).
Rgb24 toCube(const Rgb24& pic);
// The picture as grey: each pixel's red value in all three channels.
Rgb24 toGrey(const Rgb24& pic);
// What an upright picture must be stored as so that the orientation tag
// turns it back upright.
Rgb24 storedFor(const Rgb24& upright, int orientation);
// The upright picture that a stored picture with that orientation tag shows.
Rgb24 uprightOf(const Rgb24& stored, int orientation);
// The picture composed over black with alphaPlane(); binary for palettes
// (alpha 0 fully transparent, anything else opaque).
Rgb24 overBlack(const Rgb24& pic, bool binary);
// The bytes of the file. For alpha samples the picture's colours are stored
// with alphaPlane(); for palette samples the picture must be toCube()'s.
// Returns an empty vector when the encoder is not available (HEIF without
// heif-enc).
std::vector<uint8_t> encodeFile(const Rgb24& stored, const FileRecipe& recipe, const std::string& scratchDir);

// A photo as a file of the recipe: its samples (cube colours, grey) and
// orientation applied, encoded, and the upright picture a decoder must show
// (composed over black for alpha). bytes is empty when the encoder is not
// available.
struct PictureFile {
  std::vector<uint8_t> bytes;
  Rgb24 shown;
};
PictureFile makePictureFile(const Rgb24& photo, const FileRecipe& recipe, const std::string& scratchDir);

// An EXIF block (TIFF header, one IFD) holding only the Orientation tag.
std::vector<uint8_t> exifOrientationBlock(int orientation);
// An EXIF block with the Orientation tag (none for 0) and, when taken is
// given, an Exif IFD with DateTimeOriginal.
std::vector<uint8_t> exifBlock(int orientation, const char* taken);

std::string extensionOf(FileFormat f);
bool haveHeifEnc();

}  // namespace smx::test
