// Splits an argument vector into options with their parameters and plain
// parameters, against a copy of an OptionTable.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console/option_table.h"

namespace bankvox {

enum class ParseResult : int {
  Ok = 0,
  TooFewParameters = 1,
  UnrecognizedOption = 2,
};

class OptionParser {
 public:
  explicit OptionParser(const OptionTable& table);

  // The vector is examined from element 0, so the program name always ends
  // up as the first plain parameter.
  ParseResult parse(int argc, const char* const* argv);

  bool isSet(const std::string& name) const;
  // Empty for an option that is not set.
  const std::vector<std::string>& optionParameters(const std::string& name) const;
  const std::vector<std::string>& parameters() const { return parameters_; }
  const std::string& errorArgument() const { return errorArgument_; }
  int optionCount() const { return static_cast<int>(parsedOptions_.size()); }

  // What the parse found, as the front end's option dump shows it.
  std::string dump() const;

 private:
  bool beginsWithPrefix(std::string_view argument) const;

  OptionTable table_;
  std::vector<std::string> parameters_;
  std::map<std::string, std::vector<std::string>> parsedOptions_;
  std::string errorArgument_;
};

}  // namespace bankvox
