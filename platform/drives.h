// Whether a drive letter stands for something there now: removable drives (the
// USB drive D:) come and go while the program runs.
#pragma once

namespace host {

// True when the drive's folder exists and, where host.ini marks the drive as a
// mount point ("<letter>.mount = yes" in [drives]), a file system is mounted on
// it, so that an empty mount folder without its stick does not count.
bool drive_present(char letter);

}  // namespace host
