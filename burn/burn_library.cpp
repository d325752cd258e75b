/*
 * Resolves libburn's functions by name into one table, shared by all callers only if every lookup
 * succeeded.
 */
#include "burn/burn_library.h"

#include <dlfcn.h>

#include "platform/shared_library.h"

namespace smx {

namespace {

bool load(BurnLibrary& burn) {
  void* library = dlopen(SMX_BURN_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  bool ok = true;
// The lookup stands left of && so one missing name does not skip the rest.
#define SMX_BURN_LOOK_UP(name) ok = lookUpFunction(library, #name, burn.name) && ok;
  SMX_BURN_FUNCTIONS(SMX_BURN_LOOK_UP)
#undef SMX_BURN_LOOK_UP
  return ok;
}

struct Loaded {
  BurnLibrary burn;
  bool ok = false;
  Loaded() { ok = load(burn); }
};

}  // namespace

const BurnLibrary* burnLibrary() {
  // A failed load is kept too, so later calls do not retry it.
  static const Loaded once;
  return once.ok ? &once.burn : nullptr;
}

}  // namespace smx
