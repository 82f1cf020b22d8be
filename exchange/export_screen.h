// The export screen: exports pages of the shared patient list to the configured
// export destinations.
#pragma once

// Returns at once without a destination, else after EXIT or an export action.
void export_screen();
