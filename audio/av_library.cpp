/*
 * Loads FFmpeg when avLibrary is first called and hands out one shared table of function pointers.
 * The outcome is kept, so a failed load gives null on later calls too, without another try. Two
 * atomic flags let quietAvLibrary come before or after the load without starting one itself.
 */
#include "audio/av_library.h"

#include <atomic>

#include "platform/shared_library.h"

namespace smx {

namespace {

std::atomic<bool> quietRequested{false};

// Loads the four libraries and every function; false when anything is
// missing. The libraries stay loaded until the program ends.
bool load(AvLibrary& av) {
  void* util = openSharedLibrary("libavutil", LIBAVUTIL_VERSION_MAJOR);
  void* resample = openSharedLibrary("libswresample", LIBSWRESAMPLE_VERSION_MAJOR);
  void* codec = openSharedLibrary("libavcodec", LIBAVCODEC_VERSION_MAJOR);
  void* format = openSharedLibrary("libavformat", LIBAVFORMAT_VERSION_MAJOR);
  if (!util || !resample || !codec || !format) return false;
  bool ok = true;
// The lookup stands left of && so that it still runs once ok is false.
#define SMX_AV_LOOK_UP(library, name) ok = lookUpFunction(library, #name, av.name) && ok;
#define SMX_FROM_UTIL(name) SMX_AV_LOOK_UP(util, name)
#define SMX_FROM_RESAMPLE(name) SMX_AV_LOOK_UP(resample, name)
#define SMX_FROM_CODEC(name) SMX_AV_LOOK_UP(codec, name)
#define SMX_FROM_FORMAT(name) SMX_AV_LOOK_UP(format, name)
  SMX_AVUTIL_FUNCTIONS(SMX_FROM_UTIL)
  SMX_SWRESAMPLE_FUNCTIONS(SMX_FROM_RESAMPLE)
  SMX_AVCODEC_FUNCTIONS(SMX_FROM_CODEC)
  SMX_AVFORMAT_FUNCTIONS(SMX_FROM_FORMAT)
#undef SMX_FROM_FORMAT
#undef SMX_FROM_CODEC
#undef SMX_FROM_RESAMPLE
#undef SMX_FROM_UTIL
#undef SMX_AV_LOOK_UP
  return ok;
}

struct Loaded {
  AvLibrary av;
  bool ok = false;
  Loaded() { ok = load(av); }
};

std::atomic<bool> loadedOnce{false};

const Loaded& loaded() {
  static const Loaded once;
  // Stored before avLibrary reads quietRequested, while quietAvLibrary stores its flag before
  // reading this one: when both run at once, at least one sees the other's flag and sets the
  // level.
  loadedOnce.store(true);
  return once;
}

}  // namespace

const AvLibrary* avLibrary() {
  const Loaded& l = loaded();
  if (!l.ok) return nullptr;
  // Whichever of this and quietAvLibrary comes second sets the level.
  if (quietRequested.load()) l.av.av_log_set_level(AV_LOG_QUIET);
  return &l.av;
}

void quietAvLibrary() {
  quietRequested.store(true);
  if (loadedOnce.load()) avLibrary();
}

}  // namespace smx
