/* The configuration-client half of the demo, on the ZDService_* functions. */
#ifndef TOOLS_DEMO_DEMO_CONFIG_CLIENT_H_
#define TOOLS_DEMO_DEMO_CONFIG_CLIENT_H_

#include "tools/demo/demo_options.h"

/* Points the process-wide server profile at the chosen server; 0 on failure. */
int demo_set_server_profile(const DemoOptions* options);
/* Initialises a client, pulls, prints the entries and, with a change
 * command, shows the change notification. 0 on failure. */
int demo_run_config_client(const DemoOptions* options);

#endif /* TOOLS_DEMO_DEMO_CONFIG_CLIENT_H_ */
