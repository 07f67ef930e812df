// Stand-in for the product's setup program. It installs the application it
// carries into the folder it runs from, leaves an uninstaller at
// 129.0.6668.0/Installer/setup.exe, keeps running for a while and exits.
// ZUV_MINI_INSTALLER_SECONDS sets the while (default 5); run as "setup.exe"
// it uninstalls instead. It reports to the file ZUV_MINI_INSTALLER_LOG names
// (appended to), else to standard error, which the installer leaves empty.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

extern "C" {
extern const unsigned char zuv_payload_app_begin[];
extern const unsigned char zuv_payload_app_end[];
}

namespace {

// One line per write, so that lines from several writers of one log stay whole.
void Report(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  if (n < 0) return;
  size_t size = std::min(static_cast<size_t>(n), sizeof(line) - 1);
  int fd = STDERR_FILENO;
  const char* path = std::getenv("ZUV_MINI_INSTALLER_LOG");
  if (path != nullptr && path[0] != '\0') {
    fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
  }
  ssize_t ignored = write(fd, line, size);
  (void)ignored;
  if (fd != STDERR_FILENO) close(fd);
}

std::string SelfPath() {
  std::string buffer(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return std::string();
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

std::string Folder(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool WriteFile(const std::string& path, const unsigned char* data, size_t size, mode_t mode) {
  std::string temp = path + ".part";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == size && close(fd) == 0;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool CopySelf(const std::string& self, const std::string& target) {
  std::FILE* in = std::fopen(self.c_str(), "rb");
  if (in == nullptr) return false;
  std::string bytes;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), in)) > 0) bytes.append(buffer, n);
  std::fclose(in);
  return WriteFile(target, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                   0755);
}

int Uninstall(const std::string& self) {
  // setup.exe sits in <install>/129.0.6668.0/Installer/.
  std::string install = Folder(Folder(Folder(self)));
  std::string app = install + "/zuv.marlet.exe";
  int result = unlink(app.c_str()) == 0 || errno == ENOENT ? 0 : 1;
  Report("mini_installer: removed %s\n", app.c_str());
  return result;
}

}  // namespace

int main() {
  std::string self = SelfPath();
  if (self.empty()) return 1;
  std::string name = self.substr(self.rfind('/') + 1);
  if (name == "setup.exe") return Uninstall(self);

  std::string folder = Folder(self);
  size_t size = static_cast<size_t>(zuv_payload_app_end - zuv_payload_app_begin);
  if (!WriteFile(folder + "/zuv.marlet.exe", zuv_payload_app_begin, size, 0755)) {
    Report("mini_installer: cannot write the application into %s\n", folder.c_str());
    return 1;
  }
  std::string installer = folder + "/129.0.6668.0/Installer";
  mkdir((folder + "/129.0.6668.0").c_str(), 0755);
  mkdir(installer.c_str(), 0755);
  if (!CopySelf(self, installer + "/setup.exe")) {
    Report("mini_installer: cannot write the uninstaller\n");
    return 1;
  }
  double seconds = 5.0;
  if (const char* value = std::getenv("ZUV_MINI_INSTALLER_SECONDS")) {
    char* end = nullptr;
    double parsed = std::strtod(value, &end);
    if (end != value && parsed >= 0 && parsed < 3600) seconds = parsed;
  }
  Report("mini_installer: installed into %s, running %.1f s\n", folder.c_str(), seconds);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  Report("mini_installer: finished\n");
  return 0;
}
