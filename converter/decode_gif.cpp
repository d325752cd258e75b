// GIF through giflib: the first frame, placed on the logical screen, with its
// transparent colour and everything outside the frame black (alpha over
// black). Interlaced frames are put in their row order. Records after the
// first frame are not read.
#include <cstdlib>
#include <cstring>

#include <gif_lib.h>

#include "converter/decoders.h"
#include "platform/converter_api.h"

namespace smxconv {

namespace {

// Callback giflib calls for input: gif->UserData is the MemorySource that decodeGif passes to
// DGifOpen, so that object must outlive the gif handle. A count of zero or less is answered here,
// since a negative n cast to size_t would become a huge request.
int readBytes(GifFileType* gif, GifByteType* out, int n) {
  if (n <= 0) return 0;
  return static_cast<int>(static_cast<MemorySource*>(gif->UserData)->read(out, static_cast<std::size_t>(n)));
}

// Reads the records up to the first image descriptor; the transparent index
// of the graphic control extension before it, or -1.
bool skipToFirstImage(GifFileType* gif, int& transparent) {
  transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
    if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) == GIF_OK;
    if (type == TERMINATE_RECORD_TYPE) return false;
    if (type != EXTENSION_RECORD_TYPE) return false;
    int code = 0;
    GifByteType* ext = nullptr;
    if (DGifGetExtension(gif, &code, &ext) != GIF_OK) return false;
    // ext[0] is the length of the sub-block and its data starts at ext + 1. When the block's
    // transparency flag is clear, giflib reports -1, which matches no pixel index. With several
    // such blocks before the image, the last one that parses wins.
    if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
      GraphicsControlBlock gcb;
      if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
    }
    // The remaining sub-blocks have to be read up to the terminator, where ext becomes null;
    // otherwise the next DGifGetRecordType would start in the middle of the extension's data.
    while (ext) {
      if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return false;
    }
  }
}

}  // namespace

int decodeGif(const uint8_t* data, std::size_t size, Target& t, PictureWriter& w) {
  if (size < 6 || std::memcmp(data, "GIF8", 4) != 0) return SMX_DECODE_DAMAGED;
  MemorySource src{data, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&src, readBytes, &error);
  if (!gif) return error == D_GIF_ERR_NOT_ENOUGH_MEM ? SMX_DECODE_NO_MEMORY : SMX_DECODE_DAMAGED;
  // Stays at damaged unless a later step replaces it, which covers a file without an image,
  // without a colour map or with an empty frame. From here on every path runs through the cleanup
  // at the end.
  int code = SMX_DECODE_DAMAGED;
  uint8_t* canvas = nullptr;
  uint8_t* line = nullptr;
  int transparent = -1;
  const int width = gif->SWidth, height = gif->SHeight;
  const int factor = reductionFactor(width, height, false, t.maxWidth, t.maxHeight);
  if (width <= 0 || height <= 0) {
    code = SMX_DECODE_DAMAGED;
  } else if (factor == 0) {
    code = SMX_DECODE_TOO_LARGE;
  } else if (skipToFirstImage(gif, transparent)) {
    const GifImageDesc& d = gif->Image;
    // A frame's own colour map takes precedence over the screen's.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (map && map->Colors && d.Width > 0 && d.Height > 0) {
      code = beginPicture(w, t, width, height, 1, factor);
      const std::size_t canvasBytes = static_cast<std::size_t>(width) * height * 3;
      if (code == SMX_DECODE_OK && canvasBytes > kMaxWorkBytes) code = SMX_DECODE_TOO_LARGE;
      if (code == SMX_DECODE_OK) {
        // Zeroed memory is the black background: pixels skipped below are simply never written.
        canvas = static_cast<uint8_t*>(std::calloc(canvasBytes, 1));
        line = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(d.Width)));
        if (!canvas || !line) code = SMX_DECODE_NO_MEMORY;
      }
      if (code == SMX_DECODE_OK) {
        // Interlaced rows come in four passes: every 8th from 0, every 8th
        // from 4, every 4th from 2, every 2nd from 1.
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        const int passes = d.Interlace ? 4 : 1;
        for (int p = 0; p < passes && code == SMX_DECODE_OK; ++p) {
          const int start = d.Interlace ? kStart[p] : 0, step = d.Interlace ? kStep[p] : 1;
          // With 10 interlaced rows the passes give 0 8, then 4, then 2 6, then 1 3 5 7 9.
          for (int r = start; r < d.Height; r += step) {
            if (DGifGetLine(gif, line, d.Width) != GIF_OK) {
              code = SMX_DECODE_DAMAGED;
              break;
            }
            const int y = d.Top + r;
            // Tested only after the row was read: the rows are one continuous compressed stream,
            // so a row off the canvas must still be consumed.
            if (y < 0 || y >= height) continue;
            uint8_t* out = canvas + static_cast<std::size_t>(y) * width * 3;
            for (int x = 0; x < d.Width; ++x) {
              const int cx = d.Left + x;
              const int index = line[x];
              if (cx >= width || index == transparent || index >= map->ColorCount) continue;
              const GifColorType& c = map->Colors[index];
              out[3 * cx + 0] = c.Blue;
              out[3 * cx + 1] = c.Green;
              out[3 * cx + 2] = c.Red;
            }
          }
        }
      }
      // Rows reach the writer only once the whole frame is decoded, because interlaced rows arrive
      // out of order; a frame that breaks off delivers none.
      if (code == SMX_DECODE_OK) {
        for (int y = 0; y < height; ++y) putRow(w, canvas + static_cast<std::size_t>(y) * width * 3, Layout::Bgr);
        finishPicture(w);
      }
    }
  }
  std::free(canvas);
  std::free(line);
  DGifCloseFile(gif, &error);
  return code;
}

int gifDecodeMemory(const uint8_t* data, std::size_t size, const Target& t, uint64_t& bytes) {
  bytes = 0;
  // Ten bytes are needed because the screen size is read from offsets 6 to 9, low byte first: 0x80
  // 0x02 gives 640.
  if (size < 10 || std::memcmp(data, "GIF8", 4) != 0) return SMX_DECODE_DAMAGED;
  const int width = data[6] | data[7] << 8, height = data[8] | data[9] << 8;
  if (width <= 0 || height <= 0) return SMX_DECODE_DAMAGED;
  const int factor = reductionFactor(width, height, false, t.maxWidth, t.maxHeight);
  if (factor == 0) return SMX_DECODE_TOO_LARGE;
  // The first frame is placed on a canvas of the logical screen.
  const uint64_t canvas = uint64_t{3} * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (canvas > kMaxWorkBytes) return SMX_DECODE_TOO_LARGE;
  // For a 640 by 480 screen the canvas is 921600 bytes and the row buffer adds 640, before the
  // writer's and the library's shares.
  bytes = canvas + static_cast<uint64_t>(width) + writerBytes(width, factor) + kLibraryBytes;
  return SMX_DECODE_OK;
}

}  // namespace smxconv
