// fork(): a child is a new generation of the process. What it inherited from
// its parent (stores, clients, hubs) holds threads that do not exist in the
// child and file locks that the child shares with the parent, so the child
// must not use it; objects record the generation they were made in and
// refuse work in another one. Objects the child makes are of its own
// generation and work normally.
#ifndef PLATFORM_PROCESS_GENERATION_H_
#define PLATFORM_PROCESS_GENERATION_H_

#include <cstdint>

namespace platform {

// 0 in a process that never forked, one more in each child.
uint32_t processGeneration();

// True for an object made in `generation` when used in a forked child.
inline bool inheritedAcrossFork(uint32_t generation) {
  return generation != processGeneration();
}

// Runs `handler` in every child right after fork(), before fork returns
// there and after the generation has changed. Only the forking thread exists
// then: a handler must take no lock another thread might have held.
void addForkChildHandler(void (*handler)());

}  // namespace platform

#endif  // PLATFORM_PROCESS_GENERATION_H_
