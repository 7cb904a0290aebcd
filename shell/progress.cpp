/*
 * Computes the text from its arguments alone, projecting the pace so far over the remaining steps.
 */
#include "shell/progress.h"

#include <algorithm>
#include <cmath>

namespace kestrel {

std::string ProgressText(const std::string& command, int done, int total, const std::string& unit,
                         double elapsed_seconds, int rounds) {
  std::string text = command + ": ";
  if (rounds > 0 && total > 0) {
    // The + 1 names the round under way: 250 of 1860 in 20 rounds gives 2 + 1 = 3. The clamp keeps
    // a finished run at the last round.
    const int round = std::clamp(done * rounds / total + 1, 1, rounds);
    text += "round " + std::to_string(round) + " of " + std::to_string(rounds) + ", ";
  }
  text += std::to_string(done) + " of " + std::to_string(total) + " " + unit;
  // Negated so that a NaN time gets no estimate either.
  if (done <= 0 || done >= total || !(elapsed_seconds >= 0)) return text;
  const double left = elapsed_seconds * (total - done) / done;
  if (left < 45) {
    text += ", less than a minute left";
  } else {
    const long minutes = std::max(1L, std::lround(left / 60));
    text += ", about " + std::to_string(minutes) + (minutes == 1 ? " minute left" : " minutes left");
  }
  return text;
}

}  // namespace kestrel
