/*
 * Resolves the listed libheif and libtiff functions into tables of pointers. Function-local
 * statics hold the tables, so each load is tried once, even with several threads calling, and a
 * failed one is not retried: later calls get null again.
 */
#include "converter/picture_libraries.h"

#include <dlfcn.h>

#include "platform/shared_library.h"

namespace smxconv {

namespace {

struct LoadedHeif {
  HeifLibrary heif;
  bool ok = false;
  LoadedHeif() {
    // The soname's number is the major version.
    void* library = smx::openSharedLibrary("libheif", LIBHEIF_NUMERIC_VERSION >> 24);
    if (!library) return;
    ok = true;
// The lookup stands before "&& ok", so names after a missing one are still looked up.
#define SMX_HEIF_LOOK_UP(name) ok = smx::lookUpFunction(library, #name, heif.name) && ok;
    SMX_HEIF_FUNCTIONS(SMX_HEIF_LOOK_UP)
#undef SMX_HEIF_LOOK_UP
  }
};

struct LoadedTiff {
  TiffLibrary tiff;
  bool ok = false;
  LoadedTiff() {
    void* library = dlopen(SMX_TIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    ok = true;
#define SMX_TIFF_LOOK_UP(name) ok = smx::lookUpFunction(library, #name, tiff.name) && ok;
    SMX_TIFF_FUNCTIONS(SMX_TIFF_LOOK_UP)
#undef SMX_TIFF_LOOK_UP
  }
};

}  // namespace

const HeifLibrary* heifLibrary() {
  static const LoadedHeif once;
  return once.ok ? &once.heif : nullptr;
}

const TiffLibrary* tiffLibrary() {
  static const LoadedTiff once;
  return once.ok ? &once.tiff : nullptr;
}

}  // namespace smxconv
