/* A stand-in for the Ghostscript library: built once complete and once without
   each of the four calls. Loading it leaves a mark in the file FAKE_GS_MARK names;
   the complete one answers with the numbers FAKE_GS_NEW, FAKE_GS_INIT and
   FAKE_GS_EXIT give (0 when unset). */
#include <stdio.h>
#include <stdlib.h>

static int answer(const char* name) {
  const char* v = getenv(name);
  return v ? atoi(v) : 0;
}

__attribute__((constructor)) static void loaded(void) {
  const char* mark = getenv("FAKE_GS_MARK");
  if (!mark) return;
  FILE* f = fopen(mark, "a");
  if (f) {
    fputs("loaded\n", f);
    fclose(f);
  }
}

#ifndef OMIT_NEW
int gsapi_new_instance(void** instance, void* caller) {
  (void)caller;
  static int token;
  *instance = &token;
  return answer("FAKE_GS_NEW");
}
#endif
#ifndef OMIT_DELETE
void gsapi_delete_instance(void* instance) { (void)instance; }
#endif
#ifndef OMIT_EXIT
int gsapi_exit(void* instance) {
  (void)instance;
  return answer("FAKE_GS_EXIT");
}
#endif
#ifndef OMIT_INIT
int gsapi_init_with_args(void* instance, int argc, char** argv) {
  (void)instance;
  (void)argc;
  (void)argv;
  return answer("FAKE_GS_INIT");
}
#endif
