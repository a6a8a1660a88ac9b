// Runs a sequence of loader calls given on the command line and prints a
// transcript of their results, so that each test scenario gets a process of
// its own (the loader reads its configuration once per process).
//
//   version | version-null | num | num-null | names | list:N | list-null
//   init | init:NAME | init-null-out:NAME     (init alone passes a null name)
//   specific:NAME:MAJOR.MINOR | specific-null-info | specific-null-out:NAME:MAJOR.MINOR
//   fini | fini-null                            (fini releases the newest handle)
//   own-init                                    (a handle from the newest handle's init slot)
//   together                                    (two threads ask for the count at once)
//   forge-kind | restore-kind                   (flip the newest handle's kind tag)
//   loaded:LIBRARY                              (is the library still mapped?)
//   secure                                      (is this a privileged process?)
#include "ulma/include/ulma.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/auxv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<ulma_provider *> handles;

// A value that no call should leave in *out unless it keeps *out untouched.
ulma_provider *const untouched = reinterpret_cast<ulma_provider *>(0x1);

void print_out(ulma_provider *out)
{
  if (out == untouched)
    printf("  out kept\n");
  else if (out == nullptr)
    printf("  out null\n");
}

bool is_loaded(const char *library)
{
  void *handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr)
    dlclose(handle);
  return handle != nullptr;
}

// The library slot must hold the handle of the very library the plug-in's
// code lives in.
bool library_slot_is_own(const ulma_provider *handle)
{
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(handle->ops.init), &info) == 0)
    return false;
  void *own = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (own != nullptr)
    dlclose(own);
  return own != nullptr && own == handle->ops.library;
}

void took(int rc, ulma_provider *out)
{
  if (rc != 0) {
    print_out(out);
    return;
  }
  printf("  handle %s \"%s\" desc=%s library=%s\n", out->name, out->args,
         out->desc == &out->ops && out->ops.name == out->name ? "self" : "foreign",
         library_slot_is_own(out) ? "own" : "wrong");
  handles.push_back(out);
}

void init(const char *name)
{
  ulma_provider *out = untouched;
  int rc = ulma_provider_init(name, nullptr, &out);
  printf("init(%s) rc=0x%x\n", name != nullptr ? name : "null", rc);
  took(rc, out);
}

bool parse_info(const char *text, ulma_provider_info *info)
{
  const char *colon = strrchr(text, ':');
  if (colon == nullptr || static_cast<size_t>(colon - text) >= sizeof info->name)
    return false;
  memset(info, 0, sizeof *info);
  memcpy(info->name, text, colon - text);
  return sscanf(colon + 1, "%d.%d", &info->major, &info->minor) == 2;
}

void specific(const char *text, bool null_out)
{
  ulma_provider_info info;
  if (!parse_info(text, &info)) {
    printf("bad specific argument: %s\n", text);
    exit(2);
  }
  ulma_provider *out = untouched;
  int rc = ulma_specific_provider_init(&info, null_out ? nullptr : &out);
  printf("specific(%s) rc=0x%x\n", text, rc);
  took(rc, out);
}

void list(int count, bool null_out)
{
  std::vector<ulma_provider_info> out(count > 0 ? count : 1);
  for (auto &info : out) {
    memset(&info, 0, sizeof info);
    strcpy(info.name, "-");
  }
  int rc = ulma_get_providers_list(count, null_out ? nullptr : out.data());
  printf("list(%d) rc=0x%x\n", count, rc);
  for (int i = 0; i < count; ++i)
    printf("  %s %d.%d\n", out[i].name, out[i].major, out[i].minor);
}

void names()
{
  char **list = ulma_provider_list();
  printf("names:");
  for (char **name = list; *name != nullptr; ++name)
    printf(" %s", *name);
  printf("\n");
}

void fini()
{
  if (handles.empty()) {
    printf("fini without a handle\n");
    exit(2);
  }
  int rc = ulma_provider_fini(handles.back());
  printf("fini rc=0x%x\n", rc);
  if (rc != ULMA_ERR_INVALID_HANDLE)
    handles.pop_back();
}

// A second handle made by the newest handle's own init slot, as an MPI
// library may make one from the descriptor it holds.
void own_init()
{
  ulma_provider *newest = handles.back();
  ulma_provider *out = untouched;
  int rc = newest->desc->init(newest->name, newest->args, ULMA_API_VERSION, &out);
  printf("own-init rc=0x%x\n", rc);
  if (rc == 0)
    handles.push_back(out);
  else
    print_out(out);
}

pthread_barrier_t together_barrier;

void *count_after_barrier(void *count)
{
  pthread_barrier_wait(&together_barrier);
  ulma_get_providers_num(static_cast<int *>(count));
  return nullptr;
}

// Two threads released together make the first call of the process.
void together()
{
  int counts[2] = {-1, -1};
  pthread_t threads[2];
  pthread_barrier_init(&together_barrier, nullptr, 2);
  for (int i = 0; i < 2; ++i)
    pthread_create(&threads[i], nullptr, count_after_barrier, &counts[i]);
  for (pthread_t thread : threads)
    pthread_join(thread, nullptr);
  pthread_barrier_destroy(&together_barrier);
  printf("together counts=%d,%d\n", counts[0], counts[1]);
}

bool starts_with(const std::string &text, const char *prefix, std::string *rest)
{
  size_t n = strlen(prefix);
  if (text.compare(0, n, prefix) != 0)
    return false;
  *rest = text.substr(n);
  return true;
}

void run(const std::string &command)
{
  std::string arg;
  if (command == "version") {
    int version = 0;
    int rc = ulma_get_api_version(&version);
    printf("version rc=0x%x value=0x%x\n", rc, version);
  } else if (command == "version-null") {
    printf("version-null rc=0x%x\n", ulma_get_api_version(nullptr));
  } else if (command == "num-null") {
    printf("num-null rc=0x%x\n", ulma_get_providers_num(nullptr));
  } else if (command == "num") {
    int count = -1;
    int rc = ulma_get_providers_num(&count);
    printf("num rc=0x%x count=%d\n", rc, count);
  } else if (command == "names") {
    names();
  } else if (starts_with(command, "list:", &arg)) {
    list(atoi(arg.c_str()), false);
  } else if (command == "list-null") {
    list(1, true);
  } else if (command == "init") {
    init(nullptr);
  } else if (starts_with(command, "init:", &arg)) {
    init(arg.c_str());
  } else if (starts_with(command, "init-null-out:", &arg)) {
    printf("init-null-out(%s) rc=0x%x\n", arg.c_str(), ulma_provider_init(arg.c_str(), nullptr, nullptr));
  } else if (starts_with(command, "specific:", &arg)) {
    specific(arg.c_str(), false);
  } else if (starts_with(command, "specific-null-out:", &arg)) {
    specific(arg.c_str(), true);
  } else if (command == "specific-null-info") {
    ulma_provider *out = untouched;
    printf("specific-null-info rc=0x%x\n", ulma_specific_provider_init(nullptr, &out));
  } else if (command == "fini") {
    fini();
  } else if (command == "own-init") {
    own_init();
  } else if (command == "together") {
    together();
  } else if (command == "fini-null") {
    printf("fini-null rc=0x%x\n", ulma_provider_fini(nullptr));
  } else if (command == "forge-kind" || command == "restore-kind") {
    handles.back()->kind ^= 1;
  } else if (starts_with(command, "loaded:", &arg)) {
    printf("%s %s\n", arg.c_str(), is_loaded(arg.c_str()) ? "loaded" : "not loaded");
  } else if (command == "secure") {
    printf("secure=%lu\n", getauxval(AT_SECURE));
  } else {
    printf("unknown command: %s\n", command.c_str());
    exit(2);
  }
}

} // namespace

// The leak checker cannot inspect a set-user-id process: leave it out there.
extern "C" __attribute__((used)) int __lsan_is_turned_off()
{
  return getauxval(AT_SECURE) != 0;
}

int main(int argc, char **argv)
{
  for (int i = 1; i < argc; ++i)
    run(argv[i]);
  if (!handles.empty()) {
    printf("%zu handle(s) left\n", handles.size());
    return 1;
  }
  return 0;
}
