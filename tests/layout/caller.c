/* A caller of libulma and liborvane as an outside program builds one: with
 * only the headers, link names and pkg-config files of an installed tree.
 * It prints the loader's interface version, the providers of the
 * configuration that ULMA_CONFIG names, and what get_topology says to a
 * request of a single host. */
#include <orvane.h>
#include <ulma.h>

#include <stdio.h>

int main(void)
{
  int version = 0;
  int count = 0;
  ulma_provider_info providers[4];
  if (ulma_get_api_version(&version) != 0 || ulma_get_providers_num(&count) != 0 ||
      ulma_get_providers_list(4, providers) != 0)
    return 1;
  printf("interface version 0x%x\n", (unsigned)version);
  for (int i = 0; i < count && i < 4; ++i)
    printf("provider %s %d.%d\n", providers[i].name, (int)providers[i].major,
           (int)providers[i].minor);
  fflush(stdout);
  set_time_limit(1);
  get_topology(1, NULL, NULL, NULL);
  return 0;
}
