// The card stand-in against the peer's loader: what a card owner's own
// tool does to a card with it, so that the stand-in can be trusted as the
// card in the tests of our device.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "testing/process.h"
#include "testing/temp_dir.h"

namespace bankvox::testing {
namespace {

constexpr const char* kLoader = "/usr/bin/asfxload";
constexpr const char* kSmallFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int kSmallFontSamples = 520;

class EmuxCard : public ::testing::Test {
 protected:
  // A card of `memory` bytes that has never been loaded.
  void card(long memory) {
    options_.environment["LD_PRELOAD"] = EMUX_CARD_PATH;
    options_.environment["EMUX_CARD_STATE"] = dir_.file("card");
    options_.environment["EMUX_CARD_LOG"] = dir_.file("log");
    options_.environment["EMUX_CARD_MEMORY"] = std::to_string(memory);
  }
  ProcessResult load(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {kLoader};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProcess(argv, options_);
  }
  // How many records of each kind the card was sent.
  std::map<std::string, int> records() const {
    std::ifstream log(dir_.file("log"));
    std::map<std::string, int> counts;
    for (std::string line; std::getline(log, line);) ++counts[line.substr(0, line.find(' '))];
    return counts;
  }
  // The free memory the loader reads off the card, in kB.
  std::string memoryLeft() {
    const ProcessResult result = load({"-M"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return result.out;
  }

  TempDir dir_;
  ProcessOptions options_;
};

TEST_F(EmuxCard, TheLoaderAppendsAFontAndReadsWhatMemoryIsLeft) {
  card(32l << 20);
  EXPECT_EQ(memoryLeft(), "DRAM memory left = 32768 kB\n");
  const ProcessResult loaded = load({"-b", "1", kSmallFont});
  ASSERT_EQ(loaded.exitStatus, 0) << loaded.err;
  const std::map<std::string, int> sent = records();
  EXPECT_EQ(sent.at("OPEN_PATCH"), 1);
  EXPECT_EQ(sent.at("LOAD_DATA"), kSmallFontSamples);
  EXPECT_GT(sent.at("LOAD_INFO"), kSmallFontSamples);  // a voice or more a sample
  EXPECT_EQ(sent.at("CLOSE_PATCH"), 1);
  // The samples' 16-bit words take the memory; what is left is less.
  EXPECT_EQ(memoryLeft(), "DRAM memory left = 27138 kB\n");
  // Nothing was locked: a removal of the last samples empties the card.
  ASSERT_EQ(load({"-x"}).exitStatus, 0);
  EXPECT_EQ(memoryLeft(), "DRAM memory left = 32768 kB\n");
}

TEST_F(EmuxCard, ACardThatRunsOutKeepsWhatWasSentBefore) {
  card(512l << 10);
  const ProcessResult loaded = load({"-b", "1", kSmallFont});
  EXPECT_EQ(loaded.exitStatus, 1);
  EXPECT_NE(loaded.err.find("no memory left"), std::string::npos) << loaded.err;
  const std::map<std::string, int> sent = records();
  EXPECT_GT(sent.at("LOAD_DATA"), 0);
  EXPECT_LT(sent.at("LOAD_DATA"), kSmallFontSamples);
  // The half-loaded font stays on the card, as users of such cards report.
  EXPECT_EQ(memoryLeft(), "DRAM memory left = 0 kB\n");
}

TEST_F(EmuxCard, TheCardOutlivesEachProcessAndAResetEmptiesIt) {
  card(32l << 20);
  ASSERT_EQ(load({"-b", "1", kSmallFont}).exitStatus, 0);
  ASSERT_EQ(load({"-b", "2", kSmallFont}).exitStatus, 0);
  EXPECT_EQ(memoryLeft(), "DRAM memory left = 21509 kB\n");
  ASSERT_EQ(load({"-i"}).exitStatus, 0);
  EXPECT_EQ(memoryLeft(), "DRAM memory left = 32768 kB\n");
}

}  // namespace
}  // namespace bankvox::testing
