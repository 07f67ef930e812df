/*
 * Helpers for the tools' getopt_long loops: print the version, report a bad command line with a
 * hint, handle the shared help and version options, reject leftover operands and parse bounded
 * integers.
 */
#include "tools/common/tool_cli.h"

#include <errno.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>

#include "vantry/version.h"

void vantry_tool_print_version(const char* name) {
  printf("%s %s\n", name, VANTRY_VERSION_STRING);
}

int vantry_tool_usage_error(const char* name, const char* reason) {
  if (reason != NULL) fprintf(stderr, "%s: %s\n", name, reason);
  fprintf(stderr, "Try '%s --help' for more information.\n", name);
  return VANTRY_TOOL_EXIT_USAGE;
}

int vantry_tool_common_option(const char* name, int opt, const char* usage) {
  if (opt == 'h') {
    fputs(usage, stdout);
    return 0;
  }
  if (opt == VANTRY_TOOL_OPT_VERSION) {
    vantry_tool_print_version(name);
    return 0;
  }
  return vantry_tool_usage_error(name, NULL);
}

int vantry_tool_has_operands(const char* name, int argc, char** argv) {
  /* optind is getopt's index of the first unparsed argument, so reaching argc means no operands
     remain. */
  if (optind >= argc) return 0;
  fprintf(stderr, "%s: unexpected argument '%s'\n", name, argv[optind]);
  vantry_tool_usage_error(name, NULL);
  return 1;
}

int vantry_tool_parse_int(const char* text, long low, long high, int* out) {
  char* end = NULL;
  long value;
  if (text == NULL || *text == '\0') return 0;
  /* errno is cleared first so that strtol's range error is seen; end must reach the terminator, so
     "12x" fails. */
  errno = 0;
  value = strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return 0;
  *out = (int)value;
  return 1;
}
