#ifndef SETUP_APP_STARTUP_H_
#define SETUP_APP_STARTUP_H_

#include <string>
#include <vector>

namespace zuv {

// Logs every element and answers whether one is exactly "update".
bool ParseUpdateFlag(const std::vector<std::string>& arguments);

// Program folder + separator + ".ZuvSetupTemp".
std::string StagingFolderFor(const std::string& program_folder);

// Removes an empty leftover, creates the folder and hides it; a leftover
// with files in it stays as it is. False, with the reason logged, when the
// path is not a real folder afterwards (a link, a file, or nothing).
bool PrepareStagingFolder(const std::string& path);

// Writes one data resource to `target_path`, replacing what is there.
bool ExtractResource(int id, const std::string& target_path);
// Every entry of the resource table, failures logged and passed over.
void ExtractAllResources(const std::string& staging_folder);

// The program: start-up, window, message loop. Always answers 0.
int RunInstaller(const std::string& command_line);

}  // namespace zuv

#endif  // SETUP_APP_STARTUP_H_
