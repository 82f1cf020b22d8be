// c:\temp\vestradb: within one batch, every page of one patient is known to the
// data system by the same identification text, the page name of the patient's
// first page in the batch.
#pragma once

#include <cstddef>
#include <string>

#include "records/page_file.h"

inline constexpr const char* kVestraDbPath = "c:\\temp\\vestradb";

#pragma pack(push, 1)
struct VestraDbEntry {
  char page[13];  // "<N>.pdf"
  char name[30];  // patient name of that page
};
#pragma pack(pop)
static_assert(sizeof(VestraDbEntry) == 43);
static_assert(offsetof(VestraDbEntry, name) == 13);

// The identification text of patient `patient` whose page header is `header`:
// the page of the first entry with this name whose own header holds the same
// ID, else "<patient>.pdf", added to the file. 0, or 11 when the file cannot be
// read or added to.
int vestra_identification(const PageHeader& header, int patient, std::string& id);
