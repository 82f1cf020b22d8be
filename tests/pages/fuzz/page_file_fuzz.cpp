// libFuzzer target: any bytes are read as a page file without a read outside the
// image; a page the reader takes can always be written again and read back, and
// every vector it gives normalises into the page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pages/page_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PageFile page;
  const int r = read_page_file({data, size}, page);
  if (r != kPageRead) return 0;
  for (const PageTextItem& t : page.texts) (void)page_item_string(page, t);
  for (int i = 0; i < kPagePanels; ++i) (void)page_panel_label(page, i, 1), (void)page_panel_label(page, i, 2);
  std::vector<std::uint8_t> image;
  if (page_image(page, image) != kPageWritten) std::abort();
  PageFile again;
  if (read_page_file(image, again) != kPageRead) std::abort();
  if (again.texts.size() != page.texts.size() || again.vectors.size() != page.vectors.size()) std::abort();
  for (PageVector v : page.vectors) {
    normalize_page_vector(v);
    if (v.x1 < 0 || v.x2 >= kPageWidth || v.y1 > v.y2 || v.y2 >= kPageHeight) std::abort();
    if ((v.style >> 4) < 1 || (v.style >> 4) > 5 || (v.style & 0x0F) > 7) std::abort();
  }
  return 0;
}
