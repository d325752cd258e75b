// Libraries loaded when a feature first needs them, not when the program
// starts: by soname (the major version the program was built against), and
// their functions by name.
#pragma once

#include <dlfcn.h>

#include <string>

namespace smx {

// The library of this soname stem and major version ("libavcodec", 59:
// "libavcodec.so.59"), or null. It stays loaded until the program ends.
inline void* openSharedLibrary(const char* stem, int major) {
  const std::string name = std::string(stem) + ".so." + std::to_string(major);
  return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Looks the function `name` up in library into out; false when it is missing.
template <class Pointer>
bool lookUpFunction(void* library, const char* name, Pointer& out) {
  out = reinterpret_cast<Pointer>(dlsym(library, name));
  return out != nullptr;
}

}  // namespace smx
