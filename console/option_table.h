// The options a program declares: names, parameter counts and the prefix
// that marks an argument as an option.
#pragma once

#include <map>
#include <string>

namespace bankvox {

class OptionTable {
 public:
  // Registering a name again replaces its parameter count.
  void addOption(const std::string& name, int parameterCount);

  // Turns the prefix test on; nothing turns it off again.
  void setOptionPrefix(const std::string& prefix);

  // std::string orders byte-wise with bytes compared unsigned and a prefix
  // before its extensions, which is the order the dump lists options in.
  const std::map<std::string, int>& options() const { return options_; }
  const std::string& prefix() const { return prefix_; }
  bool prefixTestOn() const { return prefixTestOn_; }

 private:
  std::map<std::string, int> options_;
  std::string prefix_;
  bool prefixTestOn_ = false;
};

}  // namespace bankvox
