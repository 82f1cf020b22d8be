// Crash points: one counter that every file-changing call of the archive and
// backup code passes just before it changes anything (create, write, flush,
// rename, truncate, delete, a diskette sector write). Unarmed it only counts.
// Armed, call n either never happens because the process kills itself with
// SIGKILL (a power loss at that point), or fails with a chosen errno (a full
// disk, a failing drive, a write-protected medium) without being made.
//
// Armed from the environment at the first call:
//   Q7_CRASH_POINT=<n>          SIGKILL just before call n
//   Q7_CRASH_POINT=<n>:<errno>  call n fails with ENOSPC, EIO or EROFS
// Before a kill the point is named on stderr ("crash point 3: kill before
// rename <path>"), so that a harness can say where each run stopped.
#pragma once

#include <string_view>

namespace host {

enum class FileCall { Create, Write, Flush, Rename, Truncate, Delete, SectorWrite };

struct CrashPlan {
  int point = 0;  // 1-based call number; 0: nothing armed
  int error = 0;  // 0: kill; else the errno call `point` fails with
};

// Passes one point: 0 when the call may go on, else the errno it fails with
// (errno is set too). Does not return when the plan kills at this call.
int crash_point(FileCall call, std::string_view path);

// Arms a plan (or disarms with {}) and restarts the count. Overrides the
// environment.
void arm_crash_points(CrashPlan plan);
// "7", "7:ENOSPC", "7:EIO", "7:EROFS"; {} (nothing armed) for anything else.
CrashPlan parse_crash_plan(std::string_view text);
// Points passed since the count was last restarted.
int crash_points_passed();

const char* file_call_name(FileCall call);

}  // namespace host
