/*
 * Draws the programmer's icon in code, once for each size in the bundle. The picture is laid out
 * on a grid of 16 units that is scaled to the size asked for, and the background colour becomes
 * the transparent part.
 */
#include "flashwright/firmware_icon.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/icon.h>

namespace {

wxIcon DrawIcon(int size) {
  const wxColour transparent(255, 0, 255);
  wxBitmap bitmap(size, size, 24);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(transparent));
    dc.Clear();
    const double u = size / 16.0;
    // Scales grid units to pixels and rounds: 1.5 units give 2 pixels at size 16 and 3 at size 32.
    auto px = [u](double v) { return static_cast<int>(v * u + 0.5); };
    // Pins on both sides of the package.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(190, 190, 190)));
    for (int i = 0; i < 4; ++i) {
      dc.DrawRectangle(px(1), px(4 + 3 * i), px(2), px(1.5));
      dc.DrawRectangle(px(13), px(4 + 3 * i), px(2), px(1.5));
    }
    // The package.
    dc.SetBrush(wxBrush(wxColour(40, 44, 52)));
    dc.DrawRectangle(px(3), px(2), px(10), px(14));
    dc.SetBrush(wxBrush(wxColour(120, 124, 132)));
    dc.DrawEllipse(px(4), px(3), px(2), px(2));
    // The arrow: new firmware going in.
    dc.SetBrush(wxBrush(wxColour(60, 200, 90)));
    dc.DrawRectangle(px(7), px(0), px(2), px(8));
    const wxPoint head[] = {{px(4.5), px(7.5)}, {px(11.5), px(7.5)}, {px(8), px(12)}};
    dc.DrawPolygon(3, head);
  }
  // The block above has ended by now, so the bitmap is no longer selected into the drawing context
  // when the mask is made from it.
  bitmap.SetMask(new wxMask(bitmap, transparent));
  wxIcon icon;
  icon.CopyFromBitmap(bitmap);
  return icon;
}

}  // namespace

wxIconBundle LoadFirmwareIcons() {
  wxIconBundle icons;
  icons.AddIcon(DrawIcon(16));
  icons.AddIcon(DrawIcon(32));
  icons.AddIcon(DrawIcon(48));
  return icons;
}
