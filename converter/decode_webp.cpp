// WebP through libwebp: lossy and lossless, with or without alpha (composed
// over black); an animation gives its first frame. A picture that must be
// reduced is scaled by libwebp's own scaler while it decodes. The orientation
// comes from the EXIF chunk.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <webp/decode.h>
#include <webp/demux.h>

#include "converter/decoders.h"
#include "platform/converter_api.h"

namespace smxconv {

int decodeWebp(const uint8_t* data, std::size_t size, Target& t, PictureWriter& w) {
  WebPData whole{data, size};
  WebPDemuxer* demux = WebPDemux(&whole);
  if (!demux) return SMX_DECODE_DAMAGED;
  int orientation = 1;
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
    orientation = exifBlockOrientation(chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux, 1, &frame)) {
    WebPDemuxDelete(demux);
    return SMX_DECODE_DAMAGED;
  }
  const uint8_t* bytes = frame.fragment.bytes;
  const std::size_t length = frame.fragment.size;
  WebPDecoderConfig config;
  int code = SMX_DECODE_DAMAGED;
  if (WebPInitDecoderConfig(&config) && WebPGetFeatures(bytes, length, &config.input) == VP8_STATUS_OK) {
    const int width = config.input.width, height = config.input.height;
    const int factor = reductionFactor(width, height, orientation >= 5, t.maxWidth, t.maxHeight);
    const bool alpha = config.input.has_alpha != 0;
    if (factor == 0 || static_cast<uint64_t>(reducedSize(width, factor)) * static_cast<uint64_t>(reducedSize(height, factor)) * 4 > kMaxWorkBytes) {
      code = SMX_DECODE_TOO_LARGE;
    } else {
      // The writer takes the scaled picture at factor 1.
      const int sw = reducedSize(width, factor), sh = reducedSize(height, factor);
      code = beginPicture(w, t, sw, sh, orientation, 1);
      const std::size_t pixelBytes = alpha ? 4 : 3;
      uint8_t* pixels = nullptr;
      if (code == SMX_DECODE_OK) {
        pixels = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(sw) * sh * pixelBytes));
        if (!pixels) code = SMX_DECODE_NO_MEMORY;
      }
      if (code == SMX_DECODE_OK) {
        if (factor > 1) {
          config.options.use_scaling = 1;
          config.options.scaled_width = sw;
          config.options.scaled_height = sh;
        }
        config.output.colorspace = alpha ? MODE_BGRA : MODE_BGR;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = pixels;
        config.output.u.RGBA.stride = static_cast<int>(static_cast<std::size_t>(sw) * pixelBytes);
        config.output.u.RGBA.size = static_cast<std::size_t>(sw) * sh * pixelBytes;
        const VP8StatusCode status = WebPDecode(bytes, length, &config);
        if (status == VP8_STATUS_OK) {
          for (int y = 0; y < sh; ++y) {
            putRow(w, pixels + static_cast<std::size_t>(y) * sw * pixelBytes, alpha ? Layout::Bgra : Layout::Bgr);
          }
          finishPicture(w);
        } else {
          code = status == VP8_STATUS_OUT_OF_MEMORY ? SMX_DECODE_NO_MEMORY : SMX_DECODE_DAMAGED;
        }
        WebPFreeDecBuffer(&config.output);
      }
      std::free(pixels);
    }
  }
  WebPDemuxReleaseIterator(&frame);
  WebPDemuxDelete(demux);
  return code;
}

int webpDecodeMemory(const uint8_t* data, std::size_t size, const Target& t, uint64_t& bytes) {
  bytes = 0;
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) return SMX_DECODE_DAMAGED;
  const int width = features.width, height = features.height;
  if (width <= 0 || height <= 0) return SMX_DECODE_DAMAGED;
  // The orientation is not read here: the factor that keeps more.
  const int upright = reductionFactor(width, height, false, t.maxWidth, t.maxHeight);
  const int turned = reductionFactor(width, height, true, t.maxWidth, t.maxHeight);
  const int factor = upright == 0 ? turned : turned == 0 ? upright : std::min(upright, turned);
  if (factor == 0) return SMX_DECODE_TOO_LARGE;
  const uint64_t sw = static_cast<uint64_t>(reducedSize(width, factor)), sh = static_cast<uint64_t>(reducedSize(height, factor));
  if (sw * sh * 4 > kMaxWorkBytes) return SMX_DECODE_TOO_LARGE;
  // The decoded (scaled) picture is held whole; a lossless picture (or an
  // animation's, whose kind is not told here) is decoded at full size in
  // 4 bytes a pixel, a lossy one through a cache of rows of blocks.
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint64_t working = features.format == 1 ? static_cast<uint64_t>(width) * 64 : pixels * 4;
  bytes = sw * sh * (features.has_alpha ? 4 : 3) + working + writerBytes(static_cast<int>(sw), 1) + kLibraryBytes;
  return SMX_DECODE_OK;
}

}  // namespace smxconv
