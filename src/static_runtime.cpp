// Linked into the binary with the C++ runtime. The runtime was built against
// a glibc that has arc4random (2.36) and calls it for std::random_device;
// the link routes those calls here (-Wl,--wrap=arc4random) so that the
// binary also starts on glibc 2.35.
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

extern "C" uint32_t __wrap_arc4random(void) {
  uint32_t value = 0;
  ssize_t got;
  do {
    got = getrandom(&value, sizeof value, 0);
  } while (got < 0 && errno == EINTR);
  // Like arc4random, never fail quietly.
  if (got != static_cast<ssize_t>(sizeof value)) std::abort();
  return value;
}
