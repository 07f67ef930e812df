#include <string>

#include "setup/app/startup.h"

int main(int argc, char** argv) {
  // The entry point's own command line: the arguments after the program.
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  return zuv::RunInstaller(command_line);
}
