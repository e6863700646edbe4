// Listing banks end to end.
#include <gtest/gtest.h>

#include "testing/bankvox_run.h"
#include "testing/in_process_run.h"

namespace bankvox {
namespace {

using testing::FakeRun;
using testing::InProcessRun;
using testing::ProcessResult;

// The banks stand on both sides of each change of width, 9 and 10, 99 and 100, so wrong padding
// would show. Bank 11 is owned by bank 10, so its owner differs from its number and the loop
// passes over it. Bank 127 is the last one asked and has an empty name, which leaves only the
// space after the bracket.
TEST(ListBanks, AlignsTheNumbersAndSkipsOwnedBanks) {
  InProcessRun run;
  run.scenario("bank 0\nbank 9\nowned 11 10\nbank 10\nbank 99\nbank 100\nbank 127\nname 127\n");
  const auto result = run.run({"-nt", "-l"});
  EXPECT_EQ(result.out,
            "[  0] Bank 0\n[  9] Bank 9\n[ 10] Bank 10\n[ 99] Bank 99\n[100] Bank 100\n[127] \n");
  EXPECT_EQ(result.exitStatus, 0);
  // Without -L the condition stops at isSet, so the manager gets no file-name query.
  EXPECT_TRUE(run.callsOf({"file"}).empty());
}

// The file queries of banks 2 and 4 fail, and their lines end after the name with no error. Bank 3
// has an empty name, so two spaces stand before its parenthesis.
TEST(ListBanks, FileNamesWhenAskedAndWhereTheQuerySucceeds) {
  InProcessRun run;
  // 107 is how a card's manager answers for its ROM bank.
  run.scenario("bank 1\nbank 2\nfile-result 2 105\nbank 3\nname 3\nbank 4\nfile-result 4 107\n"
               "bank 5\n");
  const auto result = run.run({"-nt", "-v", "-L", "-l"});
  EXPECT_EQ(result.out,
            "Verbose mode on\nSoundFont Manager Initialized OK\nListing SoundBanks\n"
            "[  1] Bank 1 (/sf/bank1.sf2)\n[  2] Bank 2\n[  3]  (/sf/bank3.sf2)\n[  4] Bank 4\n"
            "[  5] Bank 5 (/sf/bank5.sf2)\nDevice closed\n");
  EXPECT_EQ(result.exitStatus, 0);
}

// A manager that answers from a text of its own, not our buffer, is listed
// and written to batch files like one that fills our buffer.
TEST(ListBanks, AManagersOwnTextsAreListedAndWritten) {
  InProcessRun run;
  for (const std::string answer : {"", "moved-text\n"}) {
    run.scenario(answer + "bank 1\nname 1 Grand\nfile 1 /sf/grand.sf2\nbank 3\n");
    EXPECT_EQ(run.run({"-nt", "-l"}).out, "[  1] Grand\n[  3] Bank 3\n") << answer;
    EXPECT_EQ(run.run({"-nt", "-L"}).out,
              "[  1] Grand (/sf/grand.sf2)\n[  3] Bank 3 (/sf/bank3.sf2)\n")
        << answer;
    const ProcessResult written = run.run({"-nt", "-d", "rack"});
    EXPECT_EQ(written.out, "Created-bat file 'rack.bat'\n");
    const std::string batch = testing::readFile(run.dir().file("rack.bat"));
    EXPECT_NE(batch.find("bankvox -nt   1 \"/sf/grand.sf2\"\r\n"), std::string::npos) << batch;
    EXPECT_NE(batch.find("bankvox -nt   3 \"/sf/bank3.sf2\"\r\n"), std::string::npos) << batch;
  }
  // A null address on success is no text to read.
  run.scenario("null-text\nbank 1\n");
  const ProcessResult listed = run.run({"-nt", "-l"});
  EXPECT_EQ(listed.out, "\nError: Couldn't get bank name (bank 1). Undefined Error\n");
  // No signal ended the run, as reading through the null address could have done.
  EXPECT_EQ(listed.signal, 0);
}

// Banks 1 and 4 are written before bank 8 fails, so they stay in the output; the return then
// leaves bank 9 unasked, which the last name call shows. The report of -i still follows, and the
// exit status keeps the error.
TEST(ListBanks, StopsAtAFailingNameQueryAndTheRunGoesOn) {
  InProcessRun run;
  run.scenario("bank 1\nbank 4\nbank 8\nname-result 8 105\nbank 9\n");
  const auto result = run.run({"-nt", "-l", "-i"});
  const std::string listing =
      "[  1] Bank 1\n[  4] Bank 4\n\nError: Couldn't get bank name (bank 8). Synth Invalid\n";
  EXPECT_EQ(result.out.substr(0, listing.size()), listing);
  EXPECT_NE(result.out.find("There is 1 SoundFont device"), std::string::npos);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(run.callsOf({"name"}).back() == "name 0 8");
}

TEST(ListBanks, VerboseWithNothingInUse) {
  InProcessRun run;
  EXPECT_EQ(
      run.run({"-nt", "-v", "-l"}).out,
      "Verbose mode on\nSoundFont Manager Initialized OK\nListing SoundBanks\nDevice closed\n");
}

}  // namespace
}  // namespace bankvox
