// kestrel-results show: every block of every file as a table.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kestrel::results {

struct ShowOptions {
  std::vector<std::string> files;
  bool last = false;  // the last block of each file only
  // Scores divided by the reference's scores of the same block; blocks
  // without the reference are left out.
  bool relative = false;
};

// 0 when every file had a block to show, 1 when some had none.
int RunShow(const ShowOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kestrel::results
