// q7gen's commands around the page builder: writing a
// temporary patient from a description and building a patient's page with the
// program's own IPROC.
#pragma once

namespace q7gen {

// q7gen page build <root> <N> [<data folder>]
int page_build_command(int argc, char** argv);
// q7gen patient write <description.txt> <data folder>
int patient_command(int argc, char** argv);

}  // namespace q7gen
