// Raised by the record reader and writer; every public store call catches it.
#ifndef TAVO_CORE_CODING_ERROR_H_
#define TAVO_CORE_CODING_ERROR_H_

#include <stdexcept>
#include <string>

class CodingError : public std::runtime_error {
 public:
  explicit CodingError(const std::string& what) : std::runtime_error(what) {}
};

#endif  // TAVO_CORE_CODING_ERROR_H_
