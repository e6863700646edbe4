// The options a run knows, and how many parameters each takes.
#include "console/option_table.h"

namespace bankvox {

void OptionTable::addOption(const std::string& name, int parameterCount) {
  options_[name] = parameterCount;
}

void OptionTable::setOptionPrefix(const std::string& prefix) {
  prefix_ = prefix;
  prefixTestOn_ = true;
}

}  // namespace bankvox
