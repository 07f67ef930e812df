/* Command line of the sample host application. */
#ifndef TOOLS_DEMO_DEMO_OPTIONS_H_
#define TOOLS_DEMO_DEMO_OPTIONS_H_

#define DEMO_MAX_BATCH 16
#define DEMO_NAME "vantry-demo-host"
/* demo_parse_options' answer when the host should run. */
#define DEMO_OPTIONS_RUN (-1)

typedef struct DemoOptions {
  const char* server_url;
  const char* ca_file;
  const char* public_key_file;
  const char* sign_salt;
  int verify_peer;
  int host_environment;
  const char* data_dir;
  const char* app_id;
  const char* app_key;
  const char* environment;
  const char* change_command;
  const char* watch_key;
  int wait_seconds;
  int verbose;
  /* hub */
  int hub;
  const char* hub_env;
  const char* zip_id;
  const char* file_id;
  const char* batch_ids[DEMO_MAX_BATCH];
  int batch_count;
} DemoOptions;

/* Fills `options` from argv. DEMO_OPTIONS_RUN when the host should run;
 * otherwise the exit status: 0 after --help or --version, 2 after a bad
 * command line (the reason printed). */
int demo_parse_options(int argc, char** argv, DemoOptions* options);

#endif /* TOOLS_DEMO_DEMO_OPTIONS_H_ */
