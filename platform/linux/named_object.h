// Named shared-memory objects (/dev/shm) that go away with their last user.
//
// Every opener holds a shared flock on the object for as long as it has it
// open; whoever closes it and then gets the flock exclusively was the last
// and removes the name. A user killed while it was the last leaves the name
// behind, so the first open in each process also removes every object of
// ours that nobody holds. flock is independent of the record locks a named
// mutex takes on the same object.
#ifndef VANTRY_PLATFORM_LINUX_NAMED_OBJECT_H_
#define VANTRY_PLATFORM_LINUX_NAMED_OBJECT_H_

#include <string>

namespace platform {
namespace named_object {

// The system's name for a portable one: one path component under a prefix of
// this library's own ("Global\" and other separators become '_').
std::string systemName(const std::string& name);

// Opens (with `create`, creating) the object and counts the caller among its
// holders. A descriptor, or -errno (-ENOENT when it does not exist).
int acquire(const std::string& systemName, bool create);

// Closes the descriptor; the last holder removes the name.
void release(int fd, const std::string& systemName);

}  // namespace named_object
}  // namespace platform

#endif  // VANTRY_PLATFORM_LINUX_NAMED_OBJECT_H_
