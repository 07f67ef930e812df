// Threads still running when the process exits may hash or encrypt, so
// OpenSSL must not clean up under them. Only the first initialisation in a
// process can ask for that, hence a static initialiser in every file that
// uses OpenSSL: whichever of them a binary links runs before main. A library
// loaded earlier that initialises OpenSSL in its own constructor (Debian's
// cpp-httplib does) wins, and the clean-up then stays on.
#ifndef PLATFORM_OPENSSL_THROUGH_EXIT_H_
#define PLATFORM_OPENSSL_THROUGH_EXIT_H_

#include <openssl/crypto.h>

[[maybe_unused]] inline const bool kOpenSslKeptThroughExit =
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

#endif  // PLATFORM_OPENSSL_THROUGH_EXIT_H_
