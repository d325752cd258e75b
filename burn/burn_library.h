// libburn, the library Linux burning programs use to talk to optical drives
// (and to "stdio:" pseudo-drives, a file standing in for a disc), loaded the
// first time a run burns a disc or lists the drives rather than when the
// program starts: most runs never burn, and a machine without the library
// still makes discs and images (burning then says the library is missing).
//
// The functions the burner calls are looked up once, by name, in the library
// of the soname the program was built against (SMX_BURN_SONAME). Under C++
// libburn declares everything in namespace burn.
#pragma once

#include <libburn/libburn.h>

namespace smx {

// Every function of libburn the burner calls.
#define SMX_BURN_FUNCTIONS(X)        \
  X(burn_initialize)                 \
  X(burn_finish)                     \
  X(burn_msgs_set_severities)        \
  X(burn_msgs_obtain)                \
  X(burn_drive_scan)                 \
  X(burn_drive_scan_and_grab)        \
  X(burn_drive_grab)                 \
  X(burn_drive_release)              \
  X(burn_drive_info_free)            \
  X(burn_drive_info_forget)          \
  X(burn_drive_get_adr)              \
  X(burn_drive_get_drive_role)       \
  X(burn_drive_get_status)           \
  X(burn_drive_set_speed)            \
  X(burn_drive_cancel)               \
  X(burn_drive_wrote_well)           \
  X(burn_disc_get_status)            \
  X(burn_disc_get_profile)           \
  X(burn_disc_erasable)              \
  X(burn_disc_available_space)       \
  X(burn_disc_erase)                 \
  X(burn_disc_write)                 \
  X(burn_disc_create)                \
  X(burn_disc_free)                  \
  X(burn_disc_add_session)           \
  X(burn_session_create)             \
  X(burn_session_free)               \
  X(burn_session_add_track)          \
  X(burn_track_create)               \
  X(burn_track_free)                 \
  X(burn_track_define_data)          \
  X(burn_track_set_source)           \
  X(burn_fd_source_new)              \
  X(burn_fifo_source_new)            \
  X(burn_fifo_inquire_status)        \
  X(burn_source_free)                \
  X(burn_write_opts_new)             \
  X(burn_write_opts_free)            \
  X(burn_write_opts_set_simulate)    \
  X(burn_write_opts_set_underrun_proof) \
  X(burn_write_opts_set_multi)       \
  X(burn_write_opts_auto_write_type) \
  X(burn_read_data)

struct BurnLibrary {
#define SMX_BURN_POINTER(name) decltype(&::burn::name) name = nullptr;
  SMX_BURN_FUNCTIONS(SMX_BURN_POINTER)
#undef SMX_BURN_POINTER
};

// The library, loaded on the first call (from any thread; later calls return
// the same record at once). Null when it or one of its functions cannot be
// had.
const BurnLibrary* burnLibrary();

}  // namespace smx
