// Whether a drive letter stands for something there now: removable drives (the
// USB drive D:) come and go while the program runs.
#pragma once

#include <string>

namespace host {

// True when the drive's folder exists and, where host.ini marks the drive as a
// mount point ("<letter>.mount = yes" in [drives]), a file system is mounted on
// it, so that an empty mount folder without its stick does not count.
bool drive_present(char letter);

// Makes the instrument root ready for a run and says what keeps it from being
// used, in a sentence for the operator (empty when nothing does). A root that does
// not exist yet, or holds neither host.ini nor a drive folder, is a new
// instrument: it gets drive C: with the program's folders. Anywhere else a missing
// drive C: folder is a fault to report, never one to paper over: the disk it
// stands for may only be unmounted. host.ini must read whole (settings_problem).
std::string prepare_instrument_root();

}  // namespace host
