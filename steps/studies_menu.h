// The studies menu screen: the tree of c:\studies\vconfig.mnu, five entries a
// page, from which the operator chooses the study to run.
#pragma once

#include "kit/buttons.h"
#include "records/studies_menu_file.h"

void draw_menu_page(StudyMenu& menu);
// Shows the menu and returns the chosen study's number, or -1.
int run_studies_menu();

extern ButtonDef study_menu_buttons[];
