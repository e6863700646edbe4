// Tab-separated records whose fields may hold tabs, newlines and
// backslashes: escaped so that every record stays one line.
#include "base/tab_fields.h"

namespace bankvox {

// Keeps a record on one line by writing its special bytes as backslash pairs, and reads them back.
// Fields are escaped before they are joined by tabs, so splitRecord can cut at each raw tab first
// and have unescapeField undo the escapes in each piece.
std::string escapeField(std::string_view field) {
  std::string text;
  text.reserve(field.size());
  for (const char c : field) {
    switch (c) {
      case '\\':
        text += "\\\\";
        break;
      case '\t':
        text += "\\t";
        break;
      case '\n':
        text += "\\n";
        break;
      case '\r':
        text += "\\r";
        break;
      case '\0':
        text += "\\0";
        break;
      default:
        text += c;
        break;
    }
  }
  return text;
}

bool unescapeField(std::string_view text, std::string& field) {
  field.clear();
  field.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      field += text[i];
      continue;
    }
    // Steps onto the letter after the backslash, which the loop's own step then passes. A
    // backslash at the very end has no letter and is refused.
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\':
        field += '\\';
        break;
      case 't':
        field += '\t';
        break;
      case 'n':
        field += '\n';
        break;
      case 'r':
        field += '\r';
        break;
      case '0':
        field += '\0';
        break;
      default:
        return false;
    }
  }
  return true;
}

bool splitRecord(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  for (;;) {
    const size_t tab = line.find('\t');
    std::string field;
    // Without another tab, substr(0, npos) takes the whole rest, so an empty line gives one empty
    // field. On failure the fields already read stay in `fields`.
    if (!unescapeField(line.substr(0, tab), field)) return false;
    fields.push_back(std::move(field));
    if (tab == std::string_view::npos) return true;
    line.remove_prefix(tab + 1);
  }
}

}  // namespace bankvox
