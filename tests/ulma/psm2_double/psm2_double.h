// Control of the PSM2 test double (our own libpsm2.so.2, built on the PSM2
// headers): an in-process messaging library whose endpoints, connections
// and matched queues live in the test's own process. Tests reach these
// functions through dlsym on the loaded library; their presence tells the
// double from the real library. They may be called from any thread.
#pragma once

extern "C" {

// The next `times` calls of the PSM2 function `call` return `code` and do
// nothing else (code 0: success without any effect).
typedef void (*psm2_double_fail_fn)(const char *call, int code, int times);
// The calls made since the last take, one line each with their arguments;
// the text stays valid until the next take.
typedef const char *(*psm2_double_take_record_fn)(void);
// The library's count of starts (successful psm2_init calls not yet
// finalised), and how often it has ended (the count came back to 0).
typedef int (*psm2_double_count_fn)(void);

void psm2_double_fail(const char *call, int code, int times);
const char *psm2_double_take_record(void);
int psm2_double_init_count(void);
int psm2_double_end_count(void);
}
