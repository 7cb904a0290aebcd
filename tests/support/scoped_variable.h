// Sets or unsets one environment variable for a scope and puts the old value
// back at its end.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace kestrel::testing {

class ScopedVariable {
 public:
  // value nullptr unsets the variable.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace kestrel::testing
