// The fields of a report line, separated by single tab characters: how the
// workbench's own analyses and the results-file reader take lines apart.
#pragma once

#include <string>
#include <vector>

namespace kestrel {

// Every field in order; a line without a tab is one field, an empty line one
// empty field.
std::vector<std::string> SplitFields(const std::string& line, char separator = '\t');
// The text before the first tab (the whole line if it has none): the
// candidate name.
std::string LineName(const std::string& line);
// The text after the last tab (the whole line if it has none).
std::string LastField(const std::string& line);

}  // namespace kestrel
