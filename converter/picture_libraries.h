// libheif and libtiff, each loaded the first time a picture of its format
// is decoded rather than with the converter library: with the libraries
// they pull in (HEVC and AV1 decoders, compression libraries) they took
// about 9 ms of every run, and most runs read neither format.
#pragma once

#include <libheif/heif.h>
#include <tiffio.h>

namespace smxconv {

#define SMX_HEIF_FUNCTIONS(X)                        \
  X(heif_check_filetype)                             \
  X(heif_context_alloc)                              \
  X(heif_context_free)                               \
  X(heif_context_get_primary_image_handle)           \
  X(heif_context_read_from_memory_without_copy)      \
  X(heif_context_set_maximum_image_size_limit)       \
  X(heif_decode_image)                               \
  X(heif_decoding_options_alloc)                     \
  X(heif_decoding_options_free)                      \
  X(heif_image_get_bits_per_pixel)                   \
  X(heif_image_get_height)                           \
  X(heif_image_get_plane_readonly)                   \
  X(heif_image_get_width)                            \
  X(heif_image_handle_get_height)                    \
  X(heif_image_handle_get_list_of_metadata_block_IDs) \
  X(heif_image_handle_get_metadata)                  \
  X(heif_image_handle_get_metadata_size)             \
  X(heif_image_handle_get_width)                     \
  X(heif_image_handle_has_alpha_channel)             \
  X(heif_image_handle_release)                       \
  X(heif_image_is_premultiplied_alpha)               \
  X(heif_image_release)

struct HeifLibrary {
#define SMX_HEIF_POINTER(name) decltype(&::name) name = nullptr;
  SMX_HEIF_FUNCTIONS(SMX_HEIF_POINTER)
#undef SMX_HEIF_POINTER
};

// The library, loaded on the first call (from any thread); null when it or
// one of its functions cannot be had.
const HeifLibrary* heifLibrary();

#define SMX_TIFF_FUNCTIONS(X)            \
  X(TIFFClientOpenExt)                   \
  X(TIFFClose)                           \
  X(TIFFOpenOptionsAlloc)                \
  X(TIFFOpenOptionsFree)                 \
  X(TIFFOpenOptionsSetErrorHandlerExtR)  \
  X(TIFFOpenOptionsSetMaxSingleMemAlloc) \
  X(TIFFOpenOptionsSetWarningHandlerExtR) \
  X(TIFFRGBAImageBegin)                  \
  X(TIFFRGBAImageEnd)                    \
  X(TIFFRGBAImageGet)                    \
  X(TIFFRGBAImageOK)

struct TiffLibrary {
#define SMX_TIFF_POINTER(name) decltype(&::name) name = nullptr;
  SMX_TIFF_FUNCTIONS(SMX_TIFF_POINTER)
#undef SMX_TIFF_POINTER
};

// The same for libtiff (SMX_TIFF_SONAME, found when the program is built).
const TiffLibrary* tiffLibrary();

}  // namespace smxconv
