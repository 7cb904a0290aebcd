// plot in a build without Qt Charts: the command stays, and says why it
// cannot draw.
#include <ostream>

#include "app/results/plot.h"

namespace kestrel::results {

bool PlotAvailable() { return false; }

int RunPlot(const PlotOptions&, std::ostream&, std::ostream& err) {
  err << "kestrel-results: plot: this kestrel-results is built without Qt Charts (-DKESTREL_BUILD_GUI=OFF)\n";
  return 1;
}

}  // namespace kestrel::results
