/*
 * Holds the field rules of a work request and carries it to and from command-line form. Set admits
 * a field only if its key and value pass the character checks, and FromArguments sends what it
 * parses through Set, so both directions apply the same rules. Arguments puts the switch in front,
 * while FromArguments expects a list that starts at the kind.
 */
#include "shell/work_request.h"

#include <algorithm>
#include <charconv>

namespace kestrel {

namespace {

bool ValidKey(const std::string& key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Values are names and numbers of the workbench's own: printable ASCII.
bool ValidValue(const std::string& value) {
  // An empty value passes, as all_of holds for no characters; a blank does not.
  return std::all_of(value.begin(), value.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

}  // namespace

void WorkRequest::Set(const std::string& key, const std::string& value) {
  if (!ValidKey(key) || !ValidValue(value)) throw WorkRequestError("work request field not allowed: " + key);
  for (auto& [name, old] : fields) {
    // Replacing in place keeps the field's position and keeps Set from storing a key twice.
    if (name == key) {
      old = value;
      return;
    }
  }
  fields.emplace_back(key, value);
}

bool WorkRequest::Has(const std::string& key) const {
  return std::any_of(fields.begin(), fields.end(), [&](const auto& field) { return field.first == key; });
}

const std::string& WorkRequest::Text(const std::string& key) const {
  for (const auto& [name, value] : fields) {
    if (name == key) return value;
  }
  throw WorkRequestError("work request without " + key);
}

int64_t WorkRequest::Integer(const std::string& key, int64_t low, int64_t high) const {
  const std::string& text = Text(key);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use: "12x" yields 12 with the end short of
  // the text, and is refused like an empty value.
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    throw WorkRequestError("work request field " + key + " out of range: " + text);
  }
  return value;
}

bool WorkRequest::Flag(const std::string& key) const { return Has(key) && Integer(key, 0, 1) == 1; }

std::vector<std::string> WorkRequest::Arguments() const {
  std::vector<std::string> arguments = {kWorkSwitch, kind};
  for (const auto& [key, value] : fields) arguments.push_back(key + '=' + value);
  return arguments;
}

WorkRequest WorkRequest::FromArguments(const std::vector<std::string>& arguments) {
  if (arguments.empty() || !ValidKey(arguments[0])) throw WorkRequestError("work request without a kind");
  WorkRequest request;
  request.kind = arguments[0];
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    // Split at the first '=', since a value may hold more of them: a=b=c gives key a and value
    // b=c.
    const std::size_t equals = arguments[i].find('=');
    if (equals == std::string::npos) throw WorkRequestError("work request field without a value: " + arguments[i]);
    const std::string key = arguments[i].substr(0, equals);
    // Checked before Set, which would silently replace the earlier value.
    if (request.Has(key)) throw WorkRequestError("work request field given twice: " + key);
    request.Set(key, arguments[i].substr(equals + 1));
  }
  return request;
}

}  // namespace kestrel
