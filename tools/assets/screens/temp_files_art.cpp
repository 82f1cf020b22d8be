// The temporary files screen: column captions and the list of five patient rows.
#include "records/patient_list.h"
#include "tools/assets/art.h"
#include "tools/assets/backgrounds.h"

namespace {

// The rows where the list draws them; the buttons start below the last.
constexpr int kListTop = kPatientListTop;
constexpr int kRowHeight = kPatientListRowHeight;
constexpr int kRows = kPatientListRows;
constexpr int kColumns[] = {5, 244, 484};  // where the row painter starts each column's text

void paint_temp_bkgd(host::Surface& s) {
  // Captions over the three columns of the rows' text.
  const char* captions[] = {"Patient", "Study", "Exam Date"};
  for (int i = 0; i < 3; ++i) art::text_at(s, kColumns[i], 42, captions[i], art::kBorder, 15);
  s.fill({0, kListTop - 2, 640, kListTop}, art::kPanelEdge);
  // Plain rows, gently striped; the row text is dark slate and reads on both.
  for (int i = 0; i < kRows; ++i) {
    const int top = kListTop + kRowHeight * i;
    s.fill({0, top, 640, top + kRowHeight}, i % 2 ? host::rgb(236, 242, 245) : art::kPanel);
    s.fill({0, top + kRowHeight - 1, 640, top + kRowHeight}, host::rgb(214, 224, 230));
  }
  const int bottom = kListTop + kRowHeight * kRows;
  for (int x : {kColumns[1] - 5, kColumns[2] - 5}) s.fill({x, kListTop, x + 1, bottom}, host::rgb(214, 224, 230));
  s.fill({0, bottom, 640, bottom + 2}, art::kPanelEdge);
}

art::BackgroundArt temp_bkgd("temp_bkgd", paint_temp_bkgd);

}  // namespace
