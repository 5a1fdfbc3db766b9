/*
 * Splits a path at each '/' onto a stack of steps, then joins those left.
 */
#include "pc/path_steps.h"

#include <algorithm>
#include <vector>

namespace pc {

std::string steps_taken(std::string_view path) {
  std::vector<std::string_view> steps;
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view step = path.substr(at, end - at);
    if (step == "..") {
      // With no step left to drop, ".." does nothing: "/a/../../b" gives "/b".
      if (!steps.empty()) steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    at = end + 1;
  }
  std::string taken;
  for (const std::string_view step : steps) taken.append("/").append(step);
  return taken.empty() ? "/" : taken;
}

}  // namespace pc
