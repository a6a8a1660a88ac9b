// Entry points of the MX provider plug-in: the handle with its descriptor,
// and the library-wide start and end of MX.
#include "ulma/ulmap_mx/mx_provider.h"
#include "ulma/include/debug_switch.h"
#include "ulma/include/live_handles.h"
#include "ulma/include/provider_handle.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {

ulmap_mx_connection *context_list_head = nullptr;
ulmap_mx_connection *context_list_tail = nullptr;
int ulma_mx_timeout = 1200;
int ulma_debug_flag = 0;

} // extern "C"

namespace {

// Kind tag of the MX family's handles ("ULMAP-MX" read as bytes).
constexpr uint64_t mx_kind = 0x584d2d50414d4c55ull;
constexpr uint32_t highest_minor = 3;
constexpr int no_memory = 15;
constexpr int mx_api_version = 0x301;

// MX and the connection list are process-wide: the first handle starts
// them, the last one ends them.
live_handles handles;

// Guards the connection list and the count of live handles with the start
// and end of MX, which threads of one process may reach at once.
std::mutex process_state;

void fill_descriptor(ulma_provider *handle)
{
  ulma_provider_desc &ops = handle->ops;
  ops.name = handle->name;
  ops.init = ulmap_init;
  ops.fini = ulmap_fini;
  ops.ep_open = ulma_mx_ep_open;
  ops.ep_close = ulma_mx_ep_close;
  ops.ep_get_addr = ulma_mx_ep_get_addr;
  ops.connect = ulma_mx_connect;
  ops.disconnect = ulma_mx_disconnect;
  ops.isend = ulma_mx_isend;
  ops.irecv = ulma_mx_irecv;
  ops.test = ulma_mx_test;
  ops.wait = ulma_mx_wait;
  ops.cancel = ulma_mx_cancel;
  ops.ipeek = ulma_mx_ipeek;
  ops.iprobe = ulma_mx_iprobe;
  ops.strerror = ulma_mx_strerror;
  // Slots 19 and up stay null for every minor version.
}

void read_settings()
{
  ulma_debug_flag = ulma_debug_switch(getenv("ULMA_DEBUG"), ulma_debug_flag);
  if (const char *timeout = getenv("ULMA_MX_TIMEOUT"))
    ulma_mx_timeout = static_cast<int>(strtol(timeout, nullptr, 10));
}

} // namespace

extern "C" {

void ulma_mx_trace(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  ulma_trace_line(ulma_debug_flag, stdout, format, args);
  va_end(args);
}

void ulma_mx_append_connection(ulmap_mx_connection *connection)
{
  std::lock_guard<std::mutex> guard(process_state);
  connection->next = nullptr;
  if (context_list_tail == nullptr)
    context_list_head = connection;
  else
    context_list_tail->next = connection;
  context_list_tail = connection;
}

int ulma_mx_init(void)
{
  read_settings();
  // Records of an earlier handle were released by the last fini; a second
  // live handle keeps the list of the first.
  if (handles.none()) {
    context_list_head = nullptr;
    context_list_tail = nullptr;
  }
  mx_set_error_handler(MX_ERRORS_RETURN);
  int result = mx__init_api(mx_api_version);
  ulma_mx_trace("%s: ret=%d\n", "ulma_mx_init", result);
  mx_set_error_handler(MX_ERRORS_RETURN);
  return result;
}

int ulma_mx_fini(void)
{
  while (context_list_head != nullptr) {
    ulmap_mx_connection *next = context_list_head->next;
    free(context_list_head);
    context_list_head = next;
  }
  context_list_tail = nullptr;
  mx_finalize();
  ulma_mx_trace("%s\n", "ulma_mx_fini");
  return 0;
}

ULMA_EXPORT int ulmap_init(const char *name, const char *args, uint32_t version,
                           ulma_provider **out)
{
  if ((version >> 16) != 1 || (version & 0xFFFFu) > highest_minor)
    return ULMA_ERR_NOT_SUPPORTED;
  ulma_provider *handle = ulma_new_provider_handle(mx_kind, name, args);
  if (handle == nullptr)
    return no_memory;
  fill_descriptor(handle);
  std::lock_guard<std::mutex> guard(process_state);

  // A handle whose library start failed is of no use to anyone: the loader
  // closes the plug-in without calling ulmap_fini, so release it here.
  int result = ulma_mx_init();
  if (result != 0) {
    free(handle);
    return result;
  }
  handles.opened();
  *out = handle;
  return 0;
}

ULMA_EXPORT int ulmap_fini(ulma_provider *handle)
{
  std::lock_guard<std::mutex> guard(process_state);
  int result = ulma_free_provider_handle(handle, mx_kind);
  if (result != 0)
    return result;
  // An earlier handle's fini leaves MX and the connections to the others.
  if (!handles.released())
    return 0;
  return ulma_mx_fini();
}

} // extern "C"
