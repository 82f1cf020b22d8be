#include "exchange/import/import_control.h"

char import_name[30] = {};
char import_id[30] = {};
char import_date[21] = {};

// Until the worklist import is built, the instrument runs as if no import were
// configured, which every caller already handles.
std::int16_t import_control(int, char*) { return -1; }
