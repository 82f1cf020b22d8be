#include "steps/doppler/single_step_screen.h"

#include <string>

#include "shell/kit/draw.h"
#include "steps/trace/stopwatch.h"

void draw_single_step_screen(ButtonDef* table, const StudyRecord& record, int stopwatch_offset) {
  set_colors(0x0C10);  // fill: the background; text: colour 12
  clear_screen();
  get_stopwatch().ops.set_offset(stopwatch_offset);
  draw_status_text(std::string(step_side_and_site(record)));
  draw_buttons(table);
}
