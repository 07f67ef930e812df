#include "tools/common/tool_cli.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

void vantry_tool_print_version(const char* name) {
  printf("%s %s\n", name, VANTRY_TOOLS_VERSION);
}

int vantry_tool_usage_error(const char* name, const char* reason) {
  if (reason != NULL) fprintf(stderr, "%s: %s\n", name, reason);
  fprintf(stderr, "Try '%s --help' for more information.\n", name);
  return VANTRY_TOOL_EXIT_USAGE;
}

int vantry_tool_parse_int(const char* text, long low, long high, int* out) {
  char* end = NULL;
  long value;
  if (text == NULL || *text == '\0') return 0;
  errno = 0;
  value = strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return 0;
  *out = (int)value;
  return 1;
}
