// The command line read against the option table: each option with its
// parameters, the rest plain.
#include "console/option_parser.h"

namespace bankvox {

OptionParser::OptionParser(const OptionTable& table) : table_(table) {}

bool OptionParser::beginsWithPrefix(std::string_view argument) const {
  if (!table_.prefixTestOn()) return false;
  // An argument shorter than the prefix (in practice only "") cannot begin
  // with it, so it stays a plain parameter instead of failing the parse.
  const std::string& prefix = table_.prefix();
  return argument.size() >= prefix.size() && argument.substr(0, prefix.size()) == prefix;
}

// Results add to whatever the object already holds, and a failed parse keeps what it read up to
// the fault, so use one parser for one argument vector.
ParseResult OptionParser::parse(int argc, const char* const* argv) {
  int i = 0;
  while (i < argc) {
    const std::string argument = argv[i] ? argv[i] : "";
    // The table is asked before the prefix test, so a registered name counts as an option whether
    // or not it begins with the prefix.
    const auto registered = table_.options().find(argument);
    if (registered != table_.options().end()) {
      // Set before the parameters are read, so that TooFewParameters can name the option. After Ok
      // it still holds the last option met, so it means something only on failure.
      errorArgument_ = argument;
      const int count = registered->second;
      std::vector<std::string> list;
      for (int j = 1; j <= count; ++j) {
        if (i + j >= argc) return ParseResult::TooFewParameters;
        const char* parameter = argv[i + j] ? argv[i + j] : "";
        // With the prefix "-", the pair "-n" "-1" fails here; with no prefix test, "-1" is taken
        // as the parameter.
        if (beginsWithPrefix(parameter)) return ParseResult::TooFewParameters;
        list.emplace_back(parameter);
      }
      // An option given twice keeps only its last parameters.
      parsedOptions_[argument] = std::move(list);
      i += count + 1;
      continue;
    }
    if (beginsWithPrefix(argument)) {
      errorArgument_ = argument;
      return ParseResult::UnrecognizedOption;
    }
    parameters_.push_back(argument);
    ++i;
  }
  return ParseResult::Ok;
}

bool OptionParser::isSet(const std::string& name) const { return parsedOptions_.count(name) != 0; }

const std::vector<std::string>& OptionParser::optionParameters(const std::string& name) const {
  // Static, so the reference returned for an unset option stays valid.
  static const std::vector<std::string> kNone;
  const auto found = parsedOptions_.find(name);
  return found == parsedOptions_.end() ? kNone : found->second;
}

std::string OptionParser::dump() const {
  std::string out = "Program Parameters:";
  if (parameters_.empty()) out += " <none>";
  for (const std::string& parameter : parameters_) out += " " + parameter;
  out += "\nOptions:\n";
  if (parsedOptions_.empty()) out += "   <none>";
  for (const auto& [name, list] : parsedOptions_) {
    out += "   " + name + " : ";
    if (list.empty()) out += "<none>";
    for (const std::string& parameter : list) out += parameter + " ";
    out += "\n";
  }
  return out;
}

}  // namespace bankvox
