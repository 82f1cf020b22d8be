// The import control service: the imported patient and the import folder.
#pragma once

#include <cstdint>

extern char import_name[30];
extern char import_id[30];
extern char import_date[21];

// -1 when no import is configured.
std::int16_t import_control(int op, char* buffer);
