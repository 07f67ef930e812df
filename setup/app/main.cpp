#include <string>

#include "setup/app/startup.h"

int main(int argc, char** argv) {
  // The entry point's own command line: the arguments after the program,
  // quoted where a blank would otherwise split them.
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i > 1) command_line += ' ';
    bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    command_line += quote ? '"' + arg + '"' : arg;
  }
  return zuv::RunInstaller(command_line);
}
