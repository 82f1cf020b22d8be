// A stand-in for the adapter's library that fails its initialisation a number of
// times (Q7TEST_ADAPTER_FAILURES, default always) and lacks the other functions.
#include "devices/wcsc/cdrvxd32.h"

#include <climits>
#include <cstdlib>

// What the test asks besides the library's own functions.
CDRVXD32_EXPORT int test_adapter_init_calls(void);

namespace {
int g_calls = 0;
}

int WCSCVxDInit(void) {
  ++g_calls;
  const char* failures = std::getenv("Q7TEST_ADAPTER_FAILURES");
  const int limit = failures ? std::atoi(failures) : INT_MAX;
  return g_calls <= limit ? 7 : 0;
}

int test_adapter_init_calls(void) { return g_calls; }
