// -d: the batch file (and on this system's kind the shell script) that
// loads every bank again, written beside its target and put in place whole.
#include <cstdio>
#include <ctime>
#include <string>

#include "base/printable_text.h"
#include "console/product.h"
#include "commands/batch_encoding.h"
#include "commands/batch_text.h"
#include "commands/commands.h"
#include "commands/file_replace.h"
#include "commands/full_path.h"
#include "commands/path_split.h"
#include "commands/shell_text.h"

namespace bankvox {

namespace {

constexpr const char* kEnd = "\r\n";
constexpr const char* kBlankEcho = "ECHO \xFF\r\n";

const std::string& chosenName(const OptionParser& parser) {
  for (const char* option : {"-d", "-dist", "-distm"})
    if (parser.isSet(option)) return parser.optionParameters(option).at(0);
  static const std::string kNone;
  return kNone;
}

std::string withExtension(const PathPieces& pieces, const char* extension) {
  PathPieces renamed = pieces;
  renamed.extension = extension;
  return joinPath(renamed);
}

bool usablePath(const std::string& path) {
  return path.size() < kMaxPathBuffer && quotableInBatch(path);
}

std::string timeStamp() {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  return local ? batchTimeStamp(*local) : batchTimeStamp(std::tm{});
}

std::string header(const std::string& stamp, uint16_t device) {
  std::string text;
  text += std::string("@ECHO OFF") + kEnd;
  text += "REM This bat file was created at " + stamp + " by " + kProductName + kEnd;
  text += std::string("REM      ") + kAttribution + kEnd;
  text += "REM" + std::string(17, ' ') + kWebAddress + kEnd;
  text += kEnd;
  text += std::string("bankvox -t") + kEnd;
  text += kEnd;
  text += std::string("ECHO Clearing all User Banks") + kEnd;
  text += "bankvox -nt " + deviceOption(device) + "-C" + kEnd;
  text += kEnd;
  text += kBlankEcho;
  text += std::string("ECHO Loading SoundFonts") + kEnd;
  return text;
}

// Opens the folder of the restore files and completes a pair that an
// earlier run was killed in the middle of (none when `script` is empty),
// so that what stands is a whole pair, whatever this run does. False, its
// lines printed, when the folder or the journal there is refused.
bool openTargetFolder(TargetFolder& folder, const std::string& batPath, const std::string& script,
                      Console& console) {
  std::string why, refused;
  if (!folder.open(batPath, why))
    refused = batPath;
  else if (!script.empty() && !repairPair(folder, batPath, script, why))
    refused = batPath + kJournalSuffix;
  else
    return true;
  console.reasonLine(printableText(refused) + ": " + printableText(why) + "; nothing is written");
  console.errorLine("Error: Couldn't open file '" + printableText(batPath) + "' for writing");
  return false;
}

// The two restore files being written, and how their lines name a bank.
struct RestoreFiles {
  ReplacingFile& batch;
  ReplacingFile& script;
  bool bareNames;
  uint16_t device;
};

// A line a user bank in each file; false, with both discarded and the
// error said, for a bank whose file cannot be named in them.
bool writeBankLines(SfManagerClient& client, RestoreFiles& files, bool verbose, Console& console) {
  std::string fileName;
  for (int32_t bank = 1; bank <= 127; ++bank) {
    if (client.bankOwner(bank) != bank) continue;
    int32_t result = client.bankFileName(bank, fileName);
    const std::optional<std::string> encoded = result == 0 ? batchEncoding(fileName) : std::nullopt;
    const std::optional<std::string> line =
        encoded ? batchLoadLine(bank, *encoded, files.bareNames, files.device) : std::nullopt;
    if (result == 0 && !line) result = sf::kPathnameInvalid;
    if (result != 0) {
      // An incomplete file never replaces an earlier one of the same name.
      files.batch.discard();
      files.script.discard();
      console.errorLine("Error creating .bat file. " + sfErrorText(result));
      return false;
    }
    files.batch.write(*line);
    files.script.write(shellLoadLine(bank, fileName, files.bareNames, files.device));
    if (verbose)
      console.line(std::to_string(bank) + "  " +
                   printableText(batchFileName(fileName, files.bareNames)));
  }
  return true;
}

// Both restore files or neither: each is complete on disk and both
// targets are checked before either replaces anything, and a journal
// lets the next write finish a pair that a kill cut in two.
bool putInPlace(RestoreFiles& files, bool withScript, Console& console) {
  ReplacingFile& file = files.batch;
  ReplacingFile& script = files.script;
  const std::string& batPath = file.target();
  if (!file.finish()) {
    script.discard();
    console.errorLine("Error: Couldn't write file '" + printableText(batPath) + "'");
    return false;
  }
  if (withScript && !script.finish()) {
    file.discard();
    console.errorLine("Error: Couldn't write file '" + printableText(script.target()) + "'");
    return false;
  }
  std::string why;
  if (withScript ? !installPair(file, script, why) : !file.install()) {
    if (!why.empty()) console.reasonLine(printableText(batPath + kJournalSuffix) + ": " + why);
    console.errorLine("Error: Couldn't write file '" + printableText(batPath) + "'");
    return false;
  }
  return true;
}

}  // namespace

void writeBatchFile(const OptionParser& parser, SfManagerClient& client, bool verbose,
                    Console& console) {
  if (verbose) console.write("Bat file creation\n");
  const bool bareNames = parser.isSet("-dist") || parser.isSet("-distm");
  const bool mediaPlayer = parser.isSet("-distm");
  const uint16_t device = static_cast<uint16_t>(client.currentDevice());
  const PathPieces pieces = splitPath(chosenName(parser));
  const std::string batPath = withExtension(pieces, ".bat");
  const std::string shPath = withExtension(pieces, ".sh");
  const std::string midiPath = withExtension(pieces, ".mid");
  const bool withScript = writesShellScripts();
  const std::optional<std::string> midiInBatch = batchEncoding(midiPath);

  TargetFolder folder;
  if (!openTargetFolder(folder, batPath, withScript ? shPath : "", console)) return;
  ReplacingFile file(folder, batPath, FileMode::Plain);
  ReplacingFile script(folder, shPath, FileMode::Executable);
  if (!usablePath(batPath) || !usablePath(midiPath) || !midiInBatch || !file.open() ||
      (withScript && !script.open())) {
    console.errorLine("Error: Couldn't open file '" + printableText(batPath) + "' for writing");
    return;
  }
  if (verbose)
    console.write("Creating BANKVOX compatible .bat file (" + printableText(batPath) +
                  ") with the folowing soundfonts :\n");
  const std::string stamp = timeStamp();
  file.write(header(stamp, device));
  script.write(shellScriptHeader(stamp, device));

  RestoreFiles files{file, script, bareNames, device};
  if (!writeBankLines(client, files, verbose, console)) return;
  file.write(kBlankEcho);
  script.write("echo\n");
  if (mediaPlayer) {
    file.write(batchMediaPlayerLines(*midiInBatch));
    script.write(shellMediaPlayerLines(midiPath));
  }
  script.write(shellScriptFooter());
  if (!putInPlace(files, withScript, console)) return;
  console.line("Created-bat file '" + printableText(batPath) + "'");
  if (verbose && withScript) console.line("Created shell script '" + printableText(shPath) + "'");
}

}  // namespace bankvox
