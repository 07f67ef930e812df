/* Command-line conventions shared by the tools: -h/--help prints the usage
 * on standard output and exits 0; --version prints "NAME VERSION" and exits
 * 0; a bad command line prints the reason and a hint on standard error and
 * exits 2; a failure at run time exits 1. Options are parsed with
 * getopt_long. */
#ifndef TOOLS_COMMON_TOOL_CLI_H_
#define TOOLS_COMMON_TOOL_CLI_H_

#ifdef __cplusplus
extern "C" {
#endif

#define VANTRY_TOOL_EXIT_FAILURE 1
#define VANTRY_TOOL_EXIT_USAGE 2

/* getopt_long's value for --version, outside the range of short options. */
#define VANTRY_TOOL_OPT_VERSION 0x100

/* Prints "NAME VERSION" on standard output. */
void vantry_tool_print_version(const char* name);

/* Prints "NAME: REASON" (when REASON is not null) and the hint to try
 * --help on standard error; returns VANTRY_TOOL_EXIT_USAGE. */
int vantry_tool_usage_error(const char* name, const char* reason);

/* The options every tool shares, for the default branch of its getopt_long
 * switch: -h/--help prints USAGE, --version the version, both answering 0;
 * anything else (an unknown option or a missing value, which getopt has
 * reported) answers VANTRY_TOOL_EXIT_USAGE after the hint. */
int vantry_tool_common_option(const char* name, int opt, const char* usage);

/* Once the options are parsed: when operands are left over, reports the
 * first and returns 1; else 0. */
int vantry_tool_has_operands(const char* name, int argc, char** argv);

/* Parses a whole decimal integer within [low, high]; 0 when TEXT is not one. */
int vantry_tool_parse_int(const char* text, long low, long high, int* out);

#ifdef __cplusplus
}
#endif

#endif /* TOOLS_COMMON_TOOL_CLI_H_ */
