// The progress interface lives in platform/ (the VOBU pointer pass in dvd/
// reports to it too); this name stays for the job's own users.
#pragma once

#include "platform/progress_sink.h"
