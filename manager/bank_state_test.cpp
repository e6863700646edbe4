/*
 * Checks the bank arithmetic, the ownership rules and the stored form of BankState on small
 * made-up fonts. The ownership test is one sequence on one state, so each expectation depends on
 * the loads and clears before it. The coding test sends a state through encodeState and
 * decodeState, then feeds in texts that must be refused.
 */
#include "manager/bank_state.h"

#include <gtest/gtest.h>

namespace sfman {
namespace {

// `banks` is taken as given, not worked out by occupiedBanks, so a test can set up any layout.
FontRecord font(uint16_t bank, std::vector<uint16_t> banks, uint64_t bytes = 10) {
  FontRecord record;
  record.bank = bank;
  record.path = "/sf/" + std::to_string(bank) + ".sf2";
  record.name = "Font " + std::to_string(bank);
  record.sampleBytes = bytes;
  record.banks = std::move(banks);
  return record;
}

TEST(OccupiedBanks, OwnBankAndMelodicPresetBanksWithinRange) {
  // 1+8, 1+9 and 1+16 give 9, 10 and 17; 0 and 128 add nothing.
  EXPECT_EQ(occupiedBanks(1, {0, 8, 9, 16, 128}), (std::vector<uint16_t>{1, 9, 10, 17}));
  EXPECT_EQ(occupiedBanks(120, {0, 8, 7}), (std::vector<uint16_t>{120, 127}));
  EXPECT_EQ(occupiedBanks(0, {0, 128, 200}), (std::vector<uint16_t>{0}));
}

TEST(BankState, OwnershipLoadsAndClears) {
  BankState state;
  state.place(font(1, {1, 9, 10}));
  EXPECT_EQ(state.owner(1), 1);
  EXPECT_EQ(state.owner(9), 1);
  EXPECT_EQ(state.owner(2), kNotInUse);
  EXPECT_EQ(state.owner(200), kNotInUse);
  EXPECT_EQ(state.checkLoad(9, {9}), 111);       // owned by bank 1
  EXPECT_EQ(state.checkLoad(5, {5, 10}), 111);   // would collide with bank 1's font
  EXPECT_EQ(state.checkLoad(1, {1, 2}), 0);      // replaces its own font
  EXPECT_EQ(state.checkLoad(2, {2, 3}), 0);
  // A replacement, not a second font: bank 9 is freed and the total is 30, not 40.
  state.place(font(1, {1, 2}, 30));
  EXPECT_EQ(state.owner(9), kNotInUse);
  EXPECT_EQ(state.sampleBytes(), 30u);
  // Bank 2 belongs to the font at 1, hence the refusal; clearing the unused bank 50 succeeds with
  // nothing to do.
  EXPECT_EQ(state.clear(2), 111);
  EXPECT_EQ(state.clear(50), 0);
  FontRecord removed;
  EXPECT_EQ(state.clear(1, &removed), 0);
  EXPECT_EQ(removed.path, "/sf/1.sf2");
  EXPECT_TRUE(state.fonts().empty());
}

TEST(BankStateCoding, RoundTripsAndRefusesWhatIsNotOurs) {
  BankState state;
  state.place(font(3, {3, 5}));
  FontRecord remote = font(7, {7});
  remote.fontId = 12;
  // The byte 0xFF is never valid UTF-8, and a strict JSON dump would throw on it.
  remote.path = "/odd/\xff name.sf2";
  state.place(remote);
  BankState decoded;
  std::string why;
  ASSERT_TRUE(decodeState(encodeState(state), decoded, why)) << why;
  ASSERT_EQ(decoded.fonts().size(), 2u);
  EXPECT_EQ(decoded.owner(5), 3);
  EXPECT_EQ(decoded.fonts()[1].fontId, 12);

  const std::string good = encodeState(state);
  const char* bad[] = {
      "",
      "not json",
      "{\"format\": 2, \"fonts\": []}",
      "{\"fonts\": []}",
      "{\"format\": 1}",
      "{\"format\": 1, \"fonts\": [{\"bank\": 200, \"path\": \"p\", \"name\": \"n\", "
      "\"sampleBytes\": 1, \"banks\": [200]}]}",
      "{\"format\": 1, \"fonts\": [{\"bank\": 1, \"path\": \"p\", \"name\": \"n\", "
      "\"sampleBytes\": 1, \"banks\": [1, 2]}, {\"bank\": 2, \"path\": \"p\", \"name\": \"n\", "
      "\"sampleBytes\": 1, \"banks\": [2]}]}",
      "[1, 2]",
  };
  for (const char* text : bad) {
    // A fresh copy for each text, so that its two fonts show whether a refused decode touched the
    // state.
    BankState untouched = state;
    EXPECT_FALSE(decodeState(text, untouched, why)) << text;
    EXPECT_EQ(untouched.fonts().size(), 2u);
  }
  EXPECT_FALSE(decodeState(good.substr(0, good.size() / 2), decoded, why));
}

}  // namespace
}  // namespace sfman
