// Where the programmer's DOS names live on this host. Flashwright keeps its own
// small copy of the instrument's conventions:
//   - the instrument root is $Q7_ROOT, else $XDG_DATA_HOME/q7win, else
//     ~/.local/share/q7win;
//   - drive C: is <root>/c, or what [drives] c in <root>/host.ini names (relative
//     to the root unless absolute); c:\programs\atisp.dll is found below it with
//     each name matched without regard to case; $FLASHWRIGHT_ATISP names the
//     library directly; an instrument without one uses the installation's,
//     <program folder>/../lib/q7win/atisp.dll;
//   - COM n is $FLASHWRIGHT_COM<n>, else [com] n in host.ini, else /dev/ttyS<n-1>.
#pragma once

#include <string>

std::string InstrumentRoot();
std::string AtispLibraryPath();
// As above, for a program in `program_folder`.
std::string AtispLibraryPath(const std::string& program_folder);
std::string CommPortDevice(int port);
