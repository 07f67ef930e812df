/* vantry-demo-host: a sample host application. It uses libvantry only
 * through the flat C interfaces, as an application that cannot use the
 * class interfaces would. */
#include <stdio.h>

#include "tools/demo/demo_config_client.h"
#include "tools/demo/demo_hub.h"
#include "tools/demo/demo_options.h"

int main(int argc, char** argv) {
  DemoOptions options;
  int ok;
  int status = demo_parse_options(argc, argv, &options);
  if (status != DEMO_OPTIONS_RUN) return status;
  /* Results are printed from library threads; keep lines whole and in order. */
  setvbuf(stdout, NULL, _IOLBF, 0);
  if (!demo_set_server_profile(&options)) return 1;
  ok = demo_run_config_client(&options);
  if (ok && options.hub) ok = demo_run_hub(&options);
  printf("\n%s\n", ok ? "demo host: done" : "demo host: FAILED");
  return ok ? 0 : 1;
}
