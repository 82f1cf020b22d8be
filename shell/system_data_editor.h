// The system data editor: the fields of setup.hdw, one per line.
#pragma once

void edit_system_data();
