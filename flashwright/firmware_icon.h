// Icon 128, the programmer's own: a chip with a download arrow, drawn at the
// sizes the window system asks for.
#pragma once

#include <wx/iconbndl.h>

constexpr int IDR_MAINFRAME = 128;

wxIconBundle LoadFirmwareIcons();
