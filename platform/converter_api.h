/* The picture decoders of the converter library libsmx_ext.so, as plain C:
 * the contract between the library and the loader that dlopens it. Every
 * entry point and every result code is declared here and nowhere else.
 *
 * JpegToBmp decodes a JPEG file and writes the upright picture (the file's
 * orientation applied) at full size as an uncompressed, bottom-up 24-bit BMP
 * (BITMAPINFOHEADER, 72 dpi, rows padded to 4 bytes with zeros).
 * JpegToBmpWithin does the same, but a picture whose upright size is not
 * strictly inside maxWidth x maxHeight is decoded at the largest DCT scale
 * (1/2, 1/4, 1/8) that makes it fit; one that fits at none is refused from
 * its header. Both return an SmxJpegToBmpResult. They decode as
 * PictureToBuffer does, with the same decoder: the BMP's pixels are those
 * PictureToBuffer gives with the same limits.
 *
 * PictureToBuffer decodes a picture file straight into the caller's buffer;
 * PictureBytesToBuffer does the same for a file's bytes already in memory.
 * The buffer receives 24-bit blue-green-red pixels, rows bottom-up (the first
 * stored row is the bottom of the picture), each row padded to a multiple of
 * 4 bytes: ((3 * width + 3) / 4) * 4 bytes from one row to the next. Nothing
 * is written past bufferSize bytes.
 *
 * The picture comes out upright (the file's orientation applied), alpha
 * composed over black, 16-bit samples rounded to 8 bits, palette and
 * greyscale pictures as colour. A picture whose upright size is not strictly
 * inside maxWidth x maxHeight is reduced by the smallest of 1/2, 1/4 and 1/8
 * that makes it fit: a JPEG by libjpeg's DCT scaling, exactly as
 * JpegToBmpWithin decodes it, every other format by averaging 2 x 2, 4 x 4
 * or 8 x 8 blocks while it is decoded (WebP by its own scaler). One that does
 * not fit even at 1/8 is refused before it is decoded.
 *
 * PictureBytesToRows decodes a file's bytes in memory as PictureBytesToBuffer
 * does, but a picture whose rows come out of its decoder already in their
 * final order (at present an upright JPEG, not CMYK) may go to the caller
 * row by row instead of into the buffer: once the size is known and checked
 * against the limits and the buffer, the decoder calls sink->begin(context,
 * width, height); when that returns nonzero, it calls sink->row(context, bgr)
 * for every row, top row first, 3 * width bytes of blue-green-red valid
 * until the call returns, and writes nothing to the buffer. When begin
 * returns 0, or is not called, the picture goes into the buffer. A result
 * other than SMX_DECODE_OK may come after some rows were handed over.
 *
 * PictureBytesDecodeMemory tells from the header of a file's bytes in memory,
 * without decoding the picture, how many bytes the decoders above take
 * beside the caller's buffer and the file's bytes to decode it within
 * maxWidth x maxHeight: the decoded picture wherever a decoder holds it
 * whole (a GIF's canvas, an interlaced PNG, a WebP's scaled picture, a
 * HEIF picture and its planes, a grid's tiles being decoded), a
 * progressive JPEG's coefficients, and the rows and tables of the
 * decoding library. A picture refused from its header gets the code its
 * decoding would return, and *bytes 0.
 *
 * The format is named by the caller (from the file's extension): a file whose
 * bytes are of another format is refused as not a picture. SMX_FORMAT_ANY
 * takes whichever format the bytes begin with.
 */
#ifndef STILLMUX_PLATFORM_CONVERTER_API_H
#define STILLMUX_PLATFORM_CONVERTER_API_H

#include <stddef.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

enum SmxPictureFormat {
  SMX_FORMAT_ANY = 0,
  SMX_FORMAT_JPEG = 1,
  SMX_FORMAT_PNG = 2,
  SMX_FORMAT_WEBP = 3,
  SMX_FORMAT_HEIF = 4, /* HEIF and HEIC */
  SMX_FORMAT_TIFF = 5,
  SMX_FORMAT_GIF = 6 /* the first frame */
};

enum SmxDecodeResult {
  SMX_DECODE_OK = 0,
  SMX_DECODE_CANNOT_READ = 1, /* the file cannot be opened or read, or a bad argument */
  SMX_DECODE_DAMAGED = 2,     /* not a picture of that format, or damaged */
  SMX_DECODE_TOO_LARGE = 3,   /* larger than the limits even at 1/8, or than the buffer */
  SMX_DECODE_NO_MEMORY = 4    /* the decoder's working memory could not be allocated */
};

/* The format a file's first bytes name, SMX_FORMAT_ANY for none: what the
 * library decodes the bytes as, and what the loader checks in the first
 * SMX_SIGNATURE_BYTES of a file before it reads the file whole. */
#define SMX_SIGNATURE_BYTES 12
static inline int smxSniffFormat(const unsigned char* data, size_t size) {
  if (size >= 3 && memcmp(data, "\xFF\xD8\xFF", 3) == 0) return SMX_FORMAT_JPEG;
  if (size >= 8 && memcmp(data, "\x89PNG\r\n\x1A\n", 8) == 0) return SMX_FORMAT_PNG;
  if (size >= 12 && memcmp(data, "RIFF", 4) == 0 && memcmp(data + 8, "WEBP", 4) == 0) return SMX_FORMAT_WEBP;
  if (size >= 8 && memcmp(data + 4, "ftyp", 4) == 0) return SMX_FORMAT_HEIF;
  if (size >= 4 && (memcmp(data, "II*\0", 4) == 0 || memcmp(data, "MM\0*", 4) == 0)) return SMX_FORMAT_TIFF;
  if (size >= 6 && (memcmp(data, "GIF87a", 6) == 0 || memcmp(data, "GIF89a", 6) == 0)) return SMX_FORMAT_GIF;
  return SMX_FORMAT_ANY;
}

enum SmxJpegToBmpResult {
  SMX_BMP_OK = 0,
  SMX_BMP_CANNOT_OPEN = 1,    /* the JPEG cannot be opened, or a bad argument */
  SMX_BMP_DAMAGED = 2,        /* the JPEG is damaged, cannot be read or decoded */
  SMX_BMP_CANNOT_CREATE = 3,  /* the BMP cannot be created */
  SMX_BMP_WRITE_FAILED = 4,   /* nor written completely */
  SMX_BMP_NO_MEMORY = 5,      /* memory for the decoded picture could not be had */
  SMX_BMP_TOO_LARGE = 6       /* not inside the limits even at 1/8 scale, told from the header */
};

int JpegToBmp(const char* jpegPath, const char* bmpPath);
int JpegToBmpWithin(const char* jpegPath, const char* bmpPath, int maxWidth, int maxHeight);

/* On success *width and *height hold the upright size written. */
int PictureToBuffer(const char* path, int format, int maxWidth, int maxHeight, unsigned char* buffer,
                    size_t bufferSize, int* width, int* height);
int PictureBytesToBuffer(const unsigned char* data, size_t size, int format, int maxWidth, int maxHeight,
                         unsigned char* buffer, size_t bufferSize, int* width, int* height);

struct SmxRowSink {
  void* context;
  int (*begin)(void* context, int width, int height);
  void (*row)(void* context, const unsigned char* bgr);
};
int PictureBytesToRows(const unsigned char* data, size_t size, int format, int maxWidth, int maxHeight,
                       unsigned char* buffer, size_t bufferSize, const struct SmxRowSink* sink, int* width,
                       int* height);

int PictureBytesDecodeMemory(const unsigned char* data, size_t size, int format, int maxWidth, int maxHeight,
                             unsigned long long* bytes);

typedef int (*JpegToBmpFn)(const char*, const char*);
typedef int (*JpegToBmpWithinFn)(const char*, const char*, int, int);
typedef int (*PictureToBufferFn)(const char*, int, int, int, unsigned char*, size_t, int*, int*);
typedef int (*PictureBytesToBufferFn)(const unsigned char*, size_t, int, int, int, unsigned char*, size_t, int*,
                                      int*);
typedef int (*PictureBytesToRowsFn)(const unsigned char*, size_t, int, int, int, unsigned char*, size_t,
                                    const struct SmxRowSink*, int*, int*);

typedef int (*PictureBytesDecodeMemoryFn)(const unsigned char*, size_t, int, int, int, unsigned long long*);

#ifdef __cplusplus
}
#endif

#endif
