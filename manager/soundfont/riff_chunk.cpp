// A chunk named as every refusal line names one.
#include "manager/soundfont/riff_chunk.h"

#include "base/printable_text.h"

namespace sfman {

namespace soundfont {

std::string describeChunk(const Chunk& chunk) {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "'" + text.
  std::string text = "'";
  text += bankvox::printableBytes(chunk.id == "LIST" && !chunk.type.empty() ? "LIST " + chunk.type
                                                                            : chunk.id);
  text += "' at offset ";
  text += std::to_string(chunk.at);
  text += ", size ";
  text += std::to_string(chunk.size);
  return text;
}

}  // namespace soundfont

}  // namespace sfman
