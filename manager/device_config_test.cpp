// The devices file: sizes, settings, errors that name their line, and
// servers kept to one store.
#include "manager/device_config.h"
#include "manager/device_tables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "testing/temp_dir.h"

namespace sfman {
namespace {

// Feeds text to parseMemory, parseDevices and the two table readers, and checks what comes out.
// Accepted files are judged by the devices they make, through their caps and memory answers, and
// refused ones by the error text, which starts with the source name. The last test sets the plain
// reader against the TOML one over many small edits of a file, because parseDevices prefers the
// first and falls back on the second, and the choice must not change what a file means.
TEST(ParseMemory, SuffixesAndLimits) {
  const std::pair<const char*, int64_t> good[] = {
      {"512M", 512ll << 20},      {"64k", 64 << 10},
      {"1G", 1ll << 30},          {"1000", 1000},
      {"2147483647", 2147483647}, {"0", 0},
      {"2G", 2ll << 30},          {"2147483648", 2147483648ll},
      {"64G", 64ll << 30}};
  for (const auto& [text, value] : good) {
    // Starts at a value that no good text gives, so that "0" passes only if parseMemory really
    // writes its result.
    int64_t bytes = -1;
    EXPECT_TRUE(parseMemory(text, bytes)) << text;
    EXPECT_EQ(bytes, value) << text;
  }
  // The refusals come from different checks: "M" and "G5" have no leading number, and "12MB" has
  // two characters after it where one is allowed. "9999999999999G" is a number that fits but
  // exceeds 8589934591, the most whole GiB that 63 bits hold, so the test before the
  // multiplication stops it.
  for (const char* text :
       {"", "M", "12MB", "-1", "1.5M", "99999999999999999999", "9999999999999G", "G5"}) {
    int64_t bytes = 0;
    EXPECT_FALSE(parseMemory(text, bytes)) << text;
  }
}

TEST(ParseDevices, DevicesInTableOrderWithTheirSettings) {
  // Text without tables makes no device in the loop of parseDevices, which then adds one from an
  // empty table, of type virtual.
  ConfigResult result = parseDevices("", "devices.toml");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.devices.size(), 1u);

  // Characters outside ASCII reach a string as escapes.
  result = parseDevices("[[device]]\nname = \"Fl\\u00FCgel\"\n", "devices.toml");
  ASSERT_TRUE(result.ok) << result.error;
  DeviceCaps named;
  result.devices[0]->caps(named);
  // The caps record holds the device name from byte 22, and the string is read up to its first
  // zero byte. The escape U+00FC must arrive as its two UTF-8 bytes, C3 BC.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(named.bytes + 22)), "Fl\xc3\xbcgel");

  result = parseDevices("[[device]]\ntype = \"virtual\"\nname = \"Studio A\"\nmemory = "
                        "\"1M\"\nstore = \"/tmp/a.json\"\n"
                        "[[device]]\nmemory = 4096\n",
                        "devices.toml");
  ASSERT_TRUE(result.ok) << result.error;
  // Asserted, not expected: the lines below index both devices.
  ASSERT_EQ(result.devices.size(), 2u);
  int32_t maximum = 0, available = 0;
  DeviceCaps caps;
  result.devices[0]->caps(caps);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(caps.bytes + 22)), "Studio A");
  // The second table names no type and gives its memory as an integer, which is taken as bytes,
  // where the first uses text with a suffix.
  result.devices[1]->memory(maximum, available);
  EXPECT_EQ(maximum, 4096);
}

// The example that the package ships works with every block uncommented,
// and a size past the interface's 32 bits reports its maximum.
TEST(ParseDevices, TheShippedExampleWorksUncommented) {
  std::string text = bankvox::testing::readFile(EXAMPLE_DEVICES_FILE);
  // Empty text would parse well as the default device, so a file that could not be read must stop
  // the test here.
  ASSERT_FALSE(text.empty());
  std::string uncommented;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a newline ends at the end of the text; `at` then moves past it and the
    // loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // A commented setting ("#key = ..." or "#[[device]]"), not a comment.
    if (line.size() > 1 && line[0] == '#' && line[1] != ' ') line.erase(0, 1);
    uncommented += line + "\n";
    at = end + 1;
  }
  // The newline in front ties the match to the start of a line, so it shows that the loop above
  // removed the comment sign.
  ASSERT_NE(uncommented.find("\ntype = \"fluidsynth\""), std::string::npos) << uncommented;
  ConfigResult result = parseDevices(uncommented, "devices.toml.example");
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(result.devices.size(), 3u);  // the card's, Linux's only
  int32_t maximum = 0, available = 0;
  result.devices[1]->memory(maximum, available);
  // The example gives this device more memory than 31 bits hold, and clampMemory cuts the report
  // to 2147483647.
  EXPECT_EQ(maximum, 2147483647);
}

TEST(ParseDevices, ErrorsNameTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"[[device]]\ntype = \"tape\"\n",
       // Linux has one type more.
       "devices.toml:2: unknown device type 'tape' (known: virtual, fluidsynth, sfman"},
      {"[[device]]\nname = \"x\"\ncolour = 3\n", "devices.toml:3: unknown setting 'colour'"},
      {"[[device]]\nmemory = \"3T\"\n", "devices.toml:2: memory must be a size"},
      {"[[device]]\ntype = \"fluidsynth\"\nkeep-banks = 1\n",
       "devices.toml:3: keep-banks must be true or false"},
      {"[[device]]\nname = \""
       "0123456789012345678901234567890123456789"
       "\"\n",
       "devices.toml:2: name is longer than 39 bytes"},
      {"[[device]]\ntype = \"fluidsynth\"\n\nport = 99999\n",
       "devices.toml:4: port must be between 1 and 65535"},
      {"[[device]]\ntype = \"fluidsynth\"\nowner = \"no-such-user-here\"\n",
       "devices.toml:3: owner names no user of this system"},
      {"[[device]]\nstore = \"/a/b\\u0000/c\"\n", "devices.toml:2: store holds a NUL character"},
      {"[[device]]\ntype = \"fluidsynth\"\nhost = \"127.0.0.1\\u0000evil\"\n",
       "devices.toml:3: host holds a NUL character"},
      {"[[device]]\nname = 5\n", "devices.toml:2: name must be a string"},
      {"speed = 1\n", "devices.toml:1: unknown setting 'speed'"},
      {"device = 3\n", "devices.toml:1: device must be a list"},
      {"[[device]]\nname = \"unterminated\n", "devices.toml:2:"},
      // Found by fuzzing: the TOML library's white-space test has no answer
      // for some characters and reaches unreachable code.
      {"[[d_\xef\xbb\xb8\nTm", "devices.toml:1: a character outside ASCII"},
      {"ype =  1lui'd\n\xc3\xae'", "devices.toml:2: a character outside ASCII"},
      {"[[device]]\nname = \"Fl\xc3\xbcgel\"\n", "devices.toml:2: a character outside ASCII"},
  };
  for (const auto& [text, error] : cases) {
    const ConfigResult result = parseDevices(text, "devices.toml");
    EXPECT_FALSE(result.ok) << text;
    // rfind from position 0 can match only there, which makes this a prefix test. It lets a case
    // leave out an ending that varies, such as the list of known types or the TOML library's own
    // words.
    EXPECT_EQ(result.error.rfind(error, 0), 0u) << text << " gave " << result.error;
  }
}

// Devices that reach one server share its store: by default they do, and
// stores of their own are refused, however the server is spelled.
TEST(ParseDevices, DevicesThatReachOneServerKeepOneStore) {
  // Makes one table. The port goes in without quotes, as it must be an integer, and an empty
  // `store` leaves the setting out, so that the device takes its default.
  const auto server = [](const char* host, const char* port, const char* store) {
    std::string text = std::string("[[device]]\ntype = \"fluidsynth\"\nhost = \"") + host +
                       "\"\nport = " + port + "\n";
    if (*store) text += std::string("store = \"") + store + "\"\n";
    return text;
  };
  struct Case {
    std::string text;
    bool ok;
  };
  // Two devices clash only when the server is the same and the stores differ. The third case
  // passes because its ports make two servers. The last opens with a virtual device, which reaches
  // no server, and then sets a default store against a named one, which counts as two stores.
  const Case cases[] = {
      {server("127.0.0.1", "9800", "") + server("0.0.0.0", "9800", ""), true},
      {server("127.0.0.1", "9800", "/s/a.json") + server("localhost", "9800", "/s/a.json"), true},
      {server("127.0.0.1", "9800", "/s/a.json") + server("127.0.0.1", "9801", "/s/b.json"), true},
      {server("127.0.0.1", "9800", "/s/a.json") + server("::ffff:127.0.0.1", "9800", "/s/b.json"),
       false},
      {"[[device]]\n" + server("localhost", "9800", "") + server("127.0.0.1", "9800", "/s/b.json"),
       false},
  };
  for (const Case& c : cases) {
    const ConfigResult result = parseDevices(c.text, "devices.toml");
    EXPECT_EQ(result.ok, c.ok) << c.text << result.error;
  }
  const ConfigResult refused = parseDevices(cases[3].text, "devices.toml");
  EXPECT_EQ(refused.error,
            "devices.toml: devices 0 and 1 reach one server (127.0.0.1:9800) with stores of "
            "their own (/s/a.json, /s/b.json): each would undo the other's banks; give them one "
            "store, or neither a store");
}

TEST(ParseDevices, MoreDevicesThanANumberReachesAreRefused) {
  std::string text;
  // Runs up to and including kMaxDevices, so it writes 65536 tables, one too many. Even if the
  // plain reader takes them, parseDevices turns down its result above the limit and leaves the
  // refusal to the TOML reader.
  for (size_t i = 0; i <= kMaxDevices; ++i) text += "[[device]]\n";
  const ConfigResult result = parseDevices(text, "devices.toml");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error,
            "devices.toml:1: 65536 devices, more than the 65535 that device numbers reach");
}

}  // namespace
}  // namespace sfman

namespace sfman {
namespace {

// What the plain reader takes, toml++ reads into the same tables; anything
// else is toml++'s alone. A file as users write them is plain, and so is
// nearly every one-character change of it that is still TOML.
TEST(DeviceTables, ThePlainReaderReadsAsTomlDoesOrLeavesTheFileToIt) {
  // Mixes what the plain reader has to cope with: a CRLF ending, indentation, a comment after a
  // value, a tab after a header, no spaces around the equals sign, an empty string. The timeout of
  // -3 does no harm, since the readers only split the text into tables and readSetting judges
  // values later.
  const std::string file = "# devices\r\n"
                           "[[device]]\n"
                           "  name = \"Piano box\"   # the first\n"
                           "memory = \"512M\"\n"
                           "\n"
                           "[[device]]\t\n"
                           "type=\"fluidsynth\"\n"
                           "port = 9800\n"
                           "keep-banks = false\n"
                           "samples-on-demand = true\n"
                           "timeout = -3\n"
                           "store = \"\"\n"
                           "[[device]]\n";
  // True when the plain reader took the text. Declining is a failure only with `mustBePlain`; once
  // it takes a text, the TOML reader must accept it too and give equal tables.
  const auto same = [](const std::string& text, bool mustBePlain) {
    const auto plain = readPlainDeviceTables(text);
    EXPECT_TRUE(plain || !mustBePlain) << text;
    if (!plain) return false;
    std::vector<DeviceTable> toml;
    std::string error;
    EXPECT_TRUE(readTomlDeviceTables(text, "d", kMaxDevices, toml, error)) << text << error;
    EXPECT_EQ(*plain, toml) << text;
    return true;
  };
  EXPECT_TRUE(same(file, true));
  EXPECT_TRUE(same("", true));
  EXPECT_TRUE(same("# nothing\n\n", true));
  size_t plainChanges = 0;
  const char* const replacements[] = {"",  " ",    "\t",   "\n", "\r",   "#",   "=",  "\"", "\\",
                                      "[", "]",    "0",    "7",  "+",    "-",   ".",  "e",  "_",
                                      "x", "\x7f", "\x01", "'",  "true", "1_0", "inf"};
  // Puts each replacement in place of each single character in turn; the empty one deletes it. The
  // bool that comes back adds 0 or 1 to the count.
  for (size_t at = 0; at < file.size(); ++at)
    for (const char* with : replacements)
      plainChanges += same(file.substr(0, at) + with + file.substr(at + 1), false);
  // Without a lower bound, a plain reader that declined nearly every edit would pass the loop with
  // hardly anything compared.
  EXPECT_GT(plainChanges, 200u);
  // Files in other forms of TOML, and files that are no TOML at all.
  for (const char* other :
       {"timeout = 1\n", "[[device]]\ntimeout = 1.5\n", "[[device]]\nname = 'x'\n",
        "[[device]]\nname = \"a\\tb\"\n", "[[device]]\nname = \"a\"\nname = \"b\"\n",
        "[[ device ]]\n", "[device]\n", "[[device]]\nport = 09\n", "[[device]]\nx = [1]\n",
        "[[device]]\nport = 1234567890123456789\n", "[[device]]\rname = \"a\"\n"})
    EXPECT_FALSE(readPlainDeviceTables(other)) << other;
  std::ifstream example(EXAMPLE_DEVICES_FILE);
  const std::string exampleText((std::istreambuf_iterator<char>(example)),
                                std::istreambuf_iterator<char>());
  // The result is dropped because the example may use forms that the plain reader leaves alone; if
  // it does take the file, the comparison inside still counts.
  same(exampleText, false);
}

}  // namespace
}  // namespace sfman
