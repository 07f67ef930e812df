/* The resource-hub half of the demo, on the hub's *Native functions. */
#ifndef TOOLS_DEMO_DEMO_HUB_H_
#define TOOLS_DEMO_DEMO_HUB_H_

#include "tools/demo/demo_options.h"

/* Creates a hub, loads the chosen resources with progress bars and prints
 * where they are and their status. 0 on failure. */
int demo_run_hub(const DemoOptions* options);

#endif /* TOOLS_DEMO_DEMO_HUB_H_ */
