#!/usr/bin/env bash
# Compiles fixtures against platform/mutex.h and platform/thread_lock.h:
# correct locking must pass clang's -Wthread-safety -Werror (and GCC, and
# mingw where installed); each broken rule must be refused by clang.
set -uo pipefail
root=$1
if ! command -v clang++ >/dev/null; then
  echo "clang++ is not installed; skipping"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

prelude='#include <chrono>
#include "platform/mutex.h"
#include "platform/thread_lock.h"
struct Counter {
  platform::Mutex mu;
  platform::CondVar changed;
  int value GUARDED_BY(mu) = 0;
  void bumpLocked() REQUIRES(mu) { ++value; }
  platform::ThreadLock store_lock;
  int stored GUARDED_BY(store_lock) = 0;
  platform::SharedMutex table_mu;
  int table GUARDED_BY(table_mu) = 0;
  platform::RecursiveMutex listeners_mu;
  int listeners GUARDED_BY(listeners_mu) = 0;
};'

good='void use(Counter& c) {
  {
    platform::MutexLock lock(&c.mu);
    c.bumpLocked();
    while (c.value < 0) c.changed.WaitFor(&c.mu, std::chrono::milliseconds(1));
    lock.Unlock();
    lock.Lock();
    ++c.value;
  }
  c.changed.NotifyAll();
  { platform::ScopedLock<platform::ThreadLock> lock(&c.store_lock); ++c.stored; }
  { platform::ReaderLock lock(&c.table_mu); (void)c.table; }
  { platform::MutexLock lock(&c.table_mu); ++c.table; }
  { platform::MutexLock lock(&c.listeners_mu); ++c.listeners; }
}
int main() { Counter c; use(c); return 0; }'

compile() {  # compiler, file, extra flags...
  local cxx=$1 file=$2
  shift 2
  "$cxx" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I"$root" "$@" "$file" 2>"$work/out"
}

printf '%s\n%s\n' "$prelude" "$good" >"$work/good.cpp"
if compile clang++ "$work/good.cpp" -Wthread-safety; then
  echo "ok: correct locking passes clang"
else
  echo "FAIL: correct locking refused by clang"; cat "$work/out"; failures=$((failures + 1))
fi
if compile g++ "$work/good.cpp"; then
  echo "ok: correct locking passes g++"
else
  echo "FAIL: g++"; cat "$work/out"; failures=$((failures + 1))
fi
if command -v x86_64-w64-mingw32-g++ >/dev/null; then
  if compile x86_64-w64-mingw32-g++ "$work/good.cpp"; then
    echo "ok: correct locking passes mingw"
  else
    echo "FAIL: mingw"; cat "$work/out"; failures=$((failures + 1))
  fi
fi

# name | body of a function breaking one rule | what clang must say
cases=(
  "write without the lock|void f(Counter& c) { ++c.value; }|writing variable 'value' requires holding mutex"
  "read without the lock|int f(Counter& c) { return c.value; }|reading variable 'value' requires holding mutex"
  "locked helper called unlocked|void f(Counter& c) { c.bumpLocked(); }|calling function 'bumpLocked' requires holding mutex"
  "access after early unlock|void f(Counter& c) { platform::MutexLock l(&c.mu); l.Unlock(); ++c.value; }|requires holding mutex"
  "store lock not taken|void f(Counter& c) { c.stored = 1; }|writing variable 'stored' requires holding mutex 'c.store_lock'"
  "write under a reader lock|void f(Counter& c) { platform::ReaderLock l(&c.table_mu); c.table = 1; }|requires holding mutex 'c.table_mu' exclusively"
  "wait without the lock|void f(Counter& c) { c.changed.Wait(&c.mu); }|calling function 'Wait' requires holding mutex"
  "lock left held|void f(Counter& c) { c.mu.lock(); }|mutex 'c.mu' is still held at the end of function"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name body expect <<<"$entry"
  printf '%s\n%s\n' "$prelude" "$body" >"$work/bad.cpp"
  if compile clang++ "$work/bad.cpp" -Wthread-safety; then
    echo "FAIL: $name: clang accepted it"; failures=$((failures + 1))
  elif ! grep -qF -- "$expect" "$work/out"; then
    echo "FAIL: $name: refused for another reason:"; cat "$work/out"; failures=$((failures + 1))
  else
    echo "ok: $name refused"
  fi
done

((failures == 0)) || { echo "$failures failure(s)"; exit 1; }
echo "all annotation checks passed"
