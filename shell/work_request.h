// What the workbench asks of the candidates' program for one candidate: a
// kind of work and its fields (which candidate, where in the random
// sequence it starts, loop counts, gauge settings ...). It travels on the
// program's command line, `--work KIND key=value ...`, so that the child
// starts with nothing of the workbench but this.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kestrel {

// A request the program cannot take: a field missing, out of range or
// malformed. The text names the field.
class WorkRequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The command-line switch in front of a request.
inline constexpr char kWorkSwitch[] = "--work";

struct WorkRequest {
  std::string kind;
  std::vector<std::pair<std::string, std::string>> fields;

  // Adds or replaces a field. Keys are lower-case letters, digits and '-'.
  void Set(const std::string& key, const std::string& value);
  void Set(const std::string& key, int64_t value) { Set(key, std::to_string(value)); }
  void Set(const std::string& key, bool value) { Set(key, std::string(value ? "1" : "0")); }
  bool Has(const std::string& key) const;
  // The field's value; throws WorkRequestError when it is missing.
  const std::string& Text(const std::string& key) const;
  // A decimal integer within [low, high]; throws WorkRequestError else.
  int64_t Integer(const std::string& key, int64_t low, int64_t high) const;
  // "0" or "1"; false when missing.
  bool Flag(const std::string& key) const;

  // The arguments after the program's name: --work, the kind, the fields.
  std::vector<std::string> Arguments() const;
  // The request the arguments after --work hold; throws WorkRequestError.
  static WorkRequest FromArguments(const std::vector<std::string>& arguments);
};

}  // namespace kestrel
