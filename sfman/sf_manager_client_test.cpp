// The client against the scriptable manager library, loaded with dlopen as
// bankvox loads a manager.
#include "sfman/sf_manager_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "sfman/device_caps.h"
#include "testing/temp_dir.h"

namespace bankvox {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using Calls = std::vector<std::string>;

// Checks the client by what it returns and by what reaches the manager. Each fixture test writes a
// scenario that scripts the fake library's answers, runs the client against it, and can read the
// fake's log back as lines such as "open 1". start must come before other client calls, as it
// initializes the client. The last tests work without the fixture, on libraries that cannot be
// used and on the error texts.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("FAKE_SFMAN_SCENARIO", dir.file("scenario").c_str(), 1);
    setenv("FAKE_SFMAN_LOG", dir.file("calls").c_str(), 1);
    writeFile(dir.file("scenario"), "");
  }
  void TearDown() override {
    unsetenv("FAKE_SFMAN_SCENARIO");
    unsetenv("FAKE_SFMAN_LOG");
  }

  // Loads the library under the given scenario, then empties the log, so calls() shows nothing of
  // the loading itself.
  void start(const std::string& scenario) {
    writeFile(dir.file("scenario"), scenario);
    ASSERT_EQ(client.initialize(), 0);
    writeFile(dir.file("calls"), "");
  }

  Calls calls(const std::string& word = "") const {
    Calls result;
    std::istringstream in(readFile(dir.file("calls")));
    std::string line;
    // The space after the word keeps "open" from matching a longer word that begins the same way.
    while (std::getline(in, line))
      if (word.empty() || line.rfind(word + " ", 0) == 0) result.push_back(line);
    return result;
  }

  TempDir dir;
  // Declared after dir, so it is destroyed first, while dir is still alive.
  SfManagerClient client{FAKE_MANAGER_PATH};
};

TEST_F(ClientTest, OpenOutsideTheDeviceRangeLeavesTheOpenDeviceOpen) {
  start("count 2\n");
  ASSERT_EQ(client.openDevice(1), 0);
  // With two devices 0 and 1 are valid; -1 and 2 fall just outside.
  EXPECT_EQ(client.openDevice(-1), sf::kInvalidDeviceNumber);
  EXPECT_EQ(client.openDevice(2), sf::kInvalidDeviceNumber);
  EXPECT_TRUE(client.isOpen());
  EXPECT_EQ(client.currentDevice(), 1);
  EXPECT_EQ(calls("open"), (Calls{"open 1"}));
  EXPECT_TRUE(calls("close").empty());
}

TEST_F(ClientTest, OpeningAnotherDeviceClosesTheFirstBeforeAskingTheManager) {
  start("count 2\n");
  client.openDevice(0);
  client.openDevice(1);
  // The count is asked before the close, since the range check needs it and may still refuse.
  EXPECT_EQ(calls(), (Calls{"count", "open 0", "count", "close 0", "open 1"}));
}

TEST_F(ClientTest, RefusedOpenStillCountsAsOpen) {
  start("count 3\ndevice 2\nopen-result 202\n");
  EXPECT_EQ(client.openDevice(2), 202);
  EXPECT_TRUE(client.isOpen());
  EXPECT_EQ(client.currentDevice(), 2);
  // The close must reach the manager although its open answered 202.
  client.closeDevice();
  EXPECT_EQ(calls("close"), (Calls{"close 2"}));
}

TEST_F(ClientTest, CloseWithNothingOpenSendsAllOnesAndResets) {
  start("");
  EXPECT_EQ(client.closeDevice(), 113);  // the fake has no device 0xFFFF
  // -1 cut to 16 bits is 65535.
  EXPECT_EQ(calls("close"), (Calls{"close 65535"}));
  EXPECT_FALSE(client.isOpen());
  EXPECT_EQ(client.currentDevice(), -1);
}

TEST_F(ClientTest, BankOwnerAnswers) {
  start("bank 3\nowned 4 3\nraw-owner 9 32768\n");
  client.openDevice(0);
  EXPECT_EQ(client.bankOwner(3), 3);
  EXPECT_EQ(client.bankOwner(4), 3);
  EXPECT_EQ(client.bankOwner(5), -1);
  // 32768 would turn negative if read as a signed 16-bit number.
  EXPECT_EQ(client.bankOwner(9), 32768);
}

TEST_F(ClientTest, ClearAllWalksUserBanksOrAllBanksAndStopsAtAFailure) {
  start("bank 0\nbank 5\nowned 6 5\nbank 127\n");
  client.openDevice(0);
  EXPECT_EQ(client.clearAllBanks(false), 0);
  // Bank 0 is left out, and 6 gets no request of its own because 5 owns it.
  EXPECT_EQ(calls("clear"), (Calls{"clear 0 5", "clear 0 127"}));
  EXPECT_EQ(client.bankOwner(0), 0);
  EXPECT_EQ(client.bankOwner(6), -1);
  EXPECT_EQ(client.clearAllBanks(true), 0);
  // Bank 0 is the only one still owning itself, so the second pass adds one request.
  EXPECT_EQ(calls("clear").back(), "clear 0 0");

  start("bank 2\nbank 3\nclear-result 3 111\nbank 4\n");
  client.openDevice(0);
  // Bank 3 answers 111, which ends the walk before bank 4.
  EXPECT_EQ(client.clearAllBanks(false), 111);
  EXPECT_EQ(calls("clear"), (Calls{"clear 0 2", "clear 0 3"}));
  EXPECT_EQ(client.bankOwner(4), 4);
}

TEST_F(ClientTest, ClearRepeatsWhileTheBankStillOwnsItselfUpToABound) {
  // Bank 5 keeps owning itself after one clear, bank 6 after every clear.
  start("bank 5\nsticky 5 1\nbank 6\nsticky 6 -1\nbank 7\n");
  client.openDevice(0);
  EXPECT_EQ(client.clearBank(7), 0);
  EXPECT_EQ(calls("clear").size(), 1u);
  EXPECT_EQ(client.clearBank(5), 0);
  // One request for bank 7 and two for bank 5.
  EXPECT_EQ(calls("clear").size(), 3u);
  EXPECT_EQ(client.clearBank(6), sf::kBankNotCleared);
  // 128 more, 131 in all, before the client gives up.
  EXPECT_EQ(calls("clear").size(), 3u + SfManagerClient::kMaxClearRequests);
  EXPECT_EQ(sfErrorText(sf::kBankNotCleared), "Bank Could Not Be Cleared");
}

TEST_F(ClientTest, LoadSendsTheNameWithItsLengthAndRefusesBanksBeyond16Bits) {
  start("");
  client.openDevice(0);
  EXPECT_EQ(client.loadBank(200, "/x/piano.sf2"), 0);
  // 65539 is 65536 + 3 and would load bank 3 if cut to 16 bits.
  EXPECT_EQ(client.loadBank(65539, "/x/piano.sf2"), sf::kBankIndexInvalid);
  EXPECT_EQ(client.loadBank(-1, "/x/piano.sf2"), sf::kBankIndexInvalid);
  // 12 characters and the terminating zero make 13; the refused banks never reach the log.
  EXPECT_EQ(calls("load"), (Calls{"load 0 200 length=13 flags=0 /x/piano.sf2"}));
}

TEST_F(ClientTest, TextQueriesGiveTheTextOrNothingOnFailure) {
  start("bank 1\nname 1 Grand Piano\nfile 1 /sf/grand.sf2\nname-result 1 0\nbank 2\n"
        "name-result 2 105\n");
  client.openDevice(0);
  std::string text = "stale";
  EXPECT_EQ(client.bankName(1, text), 0);
  EXPECT_EQ(text, "Grand Piano");
  EXPECT_EQ(client.bankFileName(1, text), 0);
  EXPECT_EQ(text, "/sf/grand.sf2");
  EXPECT_EQ(client.bankName(2, text), 105);
  // The file name from the query before must not survive the failure.
  EXPECT_EQ(text, "");
}

// A manager may answer with a text of its own, by pointing the request at
// it: that text is read, whatever its length. Only a null address, which
// could not be read, is no answer.
TEST_F(ClientTest, ATextTheManagerKeepsItselfIsRead) {
  // 1508 characters, more than the client's 1024-byte buffer could hold.
  const std::string longPath = "/sf/" + std::string(1500, 'p') + ".sf2";
  start("moved-text\nbank 1\nname 1 Grand Piano\nfile 1 " + longPath + "\n");
  client.openDevice(0);
  std::string text = "stale";
  EXPECT_EQ(client.bankName(1, text), 0);
  EXPECT_EQ(text, "Grand Piano");
  EXPECT_EQ(client.bankFileName(1, text), 0);
  EXPECT_EQ(text, longPath);
  // Bank 2 is not in the scenario; the manager's 106 passes through.
  EXPECT_EQ(client.bankName(2, text), 106);
  EXPECT_EQ(text, "");

  start("null-text\nbank 1\nname 1 Grand Piano\n");
  client.openDevice(0);
  text = "stale";
  EXPECT_EQ(client.bankName(1, text), sf::kUndefinedError);
  EXPECT_EQ(text, "");
}

TEST_F(ClientTest, CapsFieldsNeverReadPastTheirWidth) {
  start("caps-unterminated\n");
  client.openDevice(0);
  DeviceCaps record;
  ASSERT_EQ(client.deviceCaps(record), 0);
  EXPECT_EQ(caps::deviceName(record), std::string(40, 'A'));
  EXPECT_EQ(caps::managerName(record), std::string(20, 'A'));
  // 174 characters: from byte 82 to the end of the 256-byte record.
  EXPECT_EQ(caps::managerVersion(record).size(), 256u - 82u);
}

TEST_F(ClientTest, SecondInitializeFreesTheFirstLibrary) {
  start("");
  ASSERT_EQ(client.initialize(), 0);
  // 65537 is 0x10001, the interface version passed to the entry.
  EXPECT_EQ(calls(), (Calls{"library-unload", "library-load", "entry 65537"}));
}

TEST(ClientLoading, MissingLibraryNoExportAndFailingEntry) {
  SfManagerClient missing("/nonexistent/libsfman32.so");
  EXPECT_EQ(missing.initialize(), sf::kGeneralFailure);
  SfManagerClient noExport(NO_EXPORT_LIBRARY_PATH);
  EXPECT_EQ(noExport.initialize(), sf::kNoFunctionTable);
  // An export that is a function, not a table, is never read as one.
  SfManagerClient functionExport(FUNCTION_EXPORT_LIBRARY_PATH);
  EXPECT_EQ(functionExport.initialize(), sf::kNoFunctionTable);

  TempDir dir;
  writeFile(dir.file("scenario"), "entry-result 1\n");
  // Set here because this test has no fixture to do it.
  setenv("FAKE_SFMAN_SCENARIO", dir.file("scenario").c_str(), 1);
  SfManagerClient failing(FAKE_MANAGER_PATH);
  EXPECT_EQ(failing.initialize(), sf::kNoInterface);
  unsetenv("FAKE_SFMAN_SCENARIO");
}

TEST(ErrorText, KnownAndUnknownCodes) {
  EXPECT_EQ(sfErrorText(0), "No Error");
  EXPECT_EQ(sfErrorText(110), "Unknown Error");
  EXPECT_EQ(sfErrorText(-1), "Unknown Error");
  EXPECT_EQ(sfErrorText(777001), "General Failure");
  EXPECT_EQ(sfErrorText(205), "Sound Memory Insufficient");
  EXPECT_EQ(sfErrorText(777102), "Invalid Device Number");
}

}  // namespace
}  // namespace bankvox
