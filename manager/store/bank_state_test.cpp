// Banks, their owners and the checks of a load, against small states.
#include "manager/store/bank_state.h"
#include "manager/store/store_format.h"
#include "manager/store/store_own_form.h"

#include <gtest/gtest.h>

namespace sfman {
namespace {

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
  EXPECT_EQ(state.checkLoad(9, {9}), 111);      // owned by bank 1
  EXPECT_EQ(state.checkLoad(5, {5, 10}), 111);  // would collide with bank 1's font
  EXPECT_EQ(state.checkLoad(1, {1, 2}), 0);     // replaces its own font
  EXPECT_EQ(state.checkLoad(2, {2, 3}), 0);
  state.place(font(1, {1, 2}, 30));
  EXPECT_EQ(state.owner(9), kNotInUse);
  EXPECT_EQ(state.sampleBytes(), 30u);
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
  remote.path = "/odd/\xff name.sf2";
  remote.onDemand = true;
  state.place(remote);
  FontRecord gone = font(9, {9});
  gone.forgottenBecause = "/gone/\xfe.sf2: no such file";
  state.addForgotten(gone);
  state.setDeviceFree(22025696);
  BankState decoded;
  std::string why;
  ASSERT_TRUE(decodeState(encodeState(state), decoded, why)) << why;
  EXPECT_EQ(decoded, state);
  EXPECT_EQ(decoded.deviceFree(), 22025696);
  ASSERT_EQ(decoded.fonts().size(), 2u);
  EXPECT_EQ(decoded.owner(5), 3);
  EXPECT_EQ(decoded.fonts()[1].fontId, 12);
  EXPECT_EQ(decoded.owner(9), kNotInUse);  // forgotten is not held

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
      "{\"format\": 1, \"fonts\": [{\"bank\": 1, \"path\": \"p\", \"name\": \"n\", "
      "\"sampleBytes\": 1, \"banks\": [1], \"onDemand\": 1}]}",
      "{\"format\": 1, \"fonts\": [], \"forgotten\": {}}",
      "{\"format\": 1, \"fonts\": [], \"deviceFree\": \"lots\"}",
      "{\"format\": 1, \"fonts\": [], \"deviceFree\": -2}",
  };
  for (const char* text : bad) {
    BankState untouched = state;
    EXPECT_FALSE(decodeState(text, untouched, why)) << text;
    EXPECT_EQ(untouched.fonts().size(), 2u);
  }
  EXPECT_FALSE(decodeState(good.substr(0, good.size() / 2), decoded, why));
  // A NUL byte, or anything after the document, is no store of ours.
  EXPECT_FALSE(decodeState(good + std::string(1, '\0') + "junk", decoded, why));
  EXPECT_FALSE(decodeState(good + "{}", decoded, why));
}

TEST(BankStateCoding, KeepsEveryByteOfPathsAndNamesAndReadsOldStores) {
  BankState state;
  FontRecord odd = font(4, {4});
  odd.path = "/sf/Fl\xfcgel \xff\x80.sf2";  // Latin-1, not UTF-8
  odd.name = "Fl\xfcgel";
  FontRecord plain = font(5, {5});
  plain.path = "/sf/Fl\xc3\xbcgel.sf2";  // UTF-8 stays as it is
  state.place(odd);
  state.place(plain);
  const std::string text = encodeState(state);
  EXPECT_EQ(text.find("\"pathHex\"", text.find("\"bank\":5")), std::string::npos);
  BankState decoded;
  std::string why;
  ASSERT_TRUE(decodeState(text, decoded, why)) << why;
  EXPECT_EQ(decoded.fonts()[0].path, odd.path);
  EXPECT_EQ(decoded.fonts()[0].name, odd.name);
  EXPECT_EQ(decoded.fonts()[1].path, plain.path);
  EXPECT_EQ(decoded, state);
  // A store written before the exact copies existed reads as it always did.
  ASSERT_TRUE(decodeState("{\"format\":1,\"fonts\":[{\"bank\":2,\"path\":\"/a.sf2\","
                          "\"name\":\"A\",\"sampleBytes\":3,\"banks\":[2]}]}",
                          decoded, why));
  EXPECT_EQ(decoded.fonts()[0].path, "/a.sf2");
  EXPECT_FALSE(decodeState("{\"format\":1,\"fonts\":[{\"bank\":2,\"path\":\"x\","
                           "\"pathHex\":\"2g\",\"name\":\"A\",\"sampleBytes\":3,"
                           "\"banks\":[2]}]}",
                           decoded, why));
}

TEST(BankStateCoding, KeepsKeysOfANewerVersionAndSaturatesSums) {
  const std::string newer =
      "{\"format\":1,\"owner\":\"x\",\"fonts\":[{\"bank\":2,\"path\":\"/a.sf2\","
      "\"name\":\"A\",\"sampleBytes\":18446744073709551615,\"banks\":[2],\"tag\":[1]},"
      "{\"bank\":3,\"path\":\"/b.sf2\",\"name\":\"B\",\"sampleBytes\":5,\"banks\":[3]}]}";
  BankState state;
  std::string why;
  ASSERT_TRUE(decodeState(newer, state, why)) << why;
  EXPECT_EQ(state.sampleBytes(), UINT64_MAX);
  const std::string rewritten = encodeState(state);
  EXPECT_NE(rewritten.find("\"owner\":\"x\""), std::string::npos) << rewritten;
  EXPECT_NE(rewritten.find("\"tag\":[1]"), std::string::npos) << rewritten;
  BankState again;
  ASSERT_TRUE(decodeState(rewritten, again, why));
  EXPECT_EQ(again, state);
}

// What a newer version nests is kept and written back up to a depth that
// no store of ours comes near; past it, however deep, the file is refused
// with the reason, and nothing recurses as deep as the file does.
TEST(BankStateCoding, KeepsNestingUpToABoundAndRefusesDeeperStores) {
  const auto nested = [](size_t depth, const char* open, const char* close) {
    std::string value;
    for (size_t i = 0; i < depth; ++i) value += open;
    value += "1";
    for (size_t i = 0; i < depth; ++i) value += close;
    return value;
  };
  const auto underItsOwnKey = [](const std::string& value) {
    return "{\"format\":1,\"x\":" + value + ",\"fonts\":[]}";
  };
  const auto inAFont = [](const std::string& value) {
    return "{\"format\":1,\"fonts\":[{\"bank\":2,\"path\":\"/a.sf2\",\"name\":\"A\","
           "\"sampleBytes\":3,\"banks\":[2],\"x\":" +
           value + "}]}";
  };
  const std::string arrays = nested(256, "[", "]"), objects = nested(256, "{\"a\":", "}");
  struct Case {
    const char* label;
    std::string store;
    std::string kept;  // what is written back; empty: the store is refused
  };
  const Case cases[] = {
      {"256 arrays under a key of its own", underItsOwnKey(arrays), arrays},
      {"256 objects in a font's key", inAFont(objects), objects},
      {"257 arrays under a key of its own", underItsOwnKey(nested(257, "[", "]")), ""},
      {"a million arrays under a key of its own", underItsOwnKey(nested(1000000, "[", "]")), ""},
      {"a million objects in a font's key", inAFont(nested(1000000, "{\"a\":", "}")), ""},
  };
  for (const Case& c : cases) {
    BankState state;
    std::string why;
    EXPECT_EQ(decodeState(c.store, state, why), !c.kept.empty()) << c.label << ": " << why;
    if (c.kept.empty()) {
      EXPECT_EQ(why, "a value nested more than 256 levels deep") << c.label;
      continue;
    }
    const std::string written = encodeState(state);
    EXPECT_NE(written.find(c.kept), std::string::npos) << c.label;
    BankState again;
    ASSERT_TRUE(decodeState(written, again, why)) << c.label << ": " << why;
    EXPECT_EQ(encodeState(again), written) << c.label;
  }
}

}  // namespace
// The store is read as a stream, never as a whole tree; it must decide
// as the tree would: the last of a repeated key stands, keys come in any
// order, and whatever a newer version nests under its own keys is kept.
TEST(BankStateCoding, ReadsAsTheWholeDocumentWouldBeRead) {
  const std::string font2 =
      "{\"bank\":2,\"path\":\"/a.sf2\",\"name\":\"A\",\"sampleBytes\":3,\"banks\":[2]}";
  const std::string font4 =
      "{\"banks\":[4,5],\"sampleBytes\":1,\"name\":\"B\",\"path\":\"/b.sf2\",\"bank\":4,"
      "\"bank\":4,\"x\":{\"y\":[1,{\"z\":null}],\"y\":2}}";
  const struct {
    std::string text;
    std::string listing;  // the banks, or the refusal
  } cases[] = {
      {"{\"fonts\":[" + font2 + "],\"format\":1}", "2"},
      {"{\"format\":1,\"fonts\":[" + font2 + "],\"fonts\":[" + font4 + "]}", "4"},
      {"{\"format\":1,\"fonts\":[" + font2 + "],\"fonts\":{}}", "no font list"},
      {"{\"format\":1,\"fonts\":7,\"fonts\":[" + font2 + "," + font4 + "]}", "2 4"},
      {"{\"format\":2,\"format\":1,\"fonts\":[]}", ""},
      {"{\"format\":1,\"format\":\"1\",\"fonts\":[]}", "no format version"},
      {"{\"format\":1,\"fonts\":[[" + font2 + "]]}",
       "a font entry is incomplete, or its exact path or name holds a control byte"},
      {"{\"format\":1,\"fonts\":[],\"pending\":{\"a\":[]}}", "the pending list is not a list"},
      {"{\"format\":1,\"fonts\":[{\"bank\":2,\"bank\":200,\"path\":\"p\",\"name\":\"n\","
       "\"sampleBytes\":1,\"banks\":[2]}]}",
       "a font entry is incomplete, or its exact path or name holds a control byte"},
      {"[{\"format\":1,\"fonts\":[]}]", "not a JSON object"},
  };
  for (const auto& c : cases) {
    BankState state;
    std::string why;
    std::string listing;
    if (decodeState(c.text, state, why)) {
      for (const FontRecord& f : state.fonts())
        listing += (listing.empty() ? "" : " ") + std::to_string(f.bank);
    } else {
      listing = why;
    }
    EXPECT_EQ(listing, c.listing) << c.text;
  }
  BankState state;
  std::string why;
  ASSERT_TRUE(decodeState("{\"format\":1,\"fonts\":[" + font4 + "]}", state, why)) << why;
  EXPECT_EQ(state.fonts()[0].unknownKeys, "{\"x\":{\"y\":2}}");
}

}  // namespace sfman

namespace sfman {
namespace {

// A state with every field our writer writes: exact twins, quotes and
// backslashes, text outside ASCII, ids, deadlines and the three side lists.
BankState richState() {
  BankState state;
  FontRecord odd = font(4, {4, 5, 12});
  odd.path = "/sf/Fl\xfcgel \"q\" \\b.sf2";
  odd.name = "Fl\xc3\xbcgel";
  odd.fontId = 7;
  odd.onDemand = true;
  state.place(odd);
  state.place(font(0, {0}, 123456789012));
  FontRecord pending = font(20, {20});
  pending.pendingUntil = 1765000000123;
  state.addPending(pending);
  state.addUnload(font(30, {30, 31}));
  FontRecord forgotten = font(40, {40});
  forgotten.forgottenBecause = "the file is gone \xe9";
  state.addForgotten(forgotten);
  return state;
}

// The reader of our own form decides as the general JSON reader does, or
// leaves the file to it: every store our writer writes is read by the own
// form, and no text, however altered, is read into a state the general
// reader would not read it into.
TEST(BankStateCoding, OurOwnFormReadsAsTheJsonReaderOrLeavesTheFileToIt) {
  BankState empty;
  for (const BankState& state : {empty, richState()}) {
    BankState read;
    ASSERT_TRUE(readOwnForm(encodeState(state), read)) << encodeState(state);
    EXPECT_EQ(read, state);
  }
  const std::string text = encodeState(richState());
  const std::string replacements[] = {
      "",   "0",   "9", "-", "\"", "\\", ",",    ":",    "}",    "]",
      "[",  "{",   " ", "x", "e",  ".",  "\x7f", "\x80", "\xff", std::string(1, '\0'),
      "00", "\"\""};
  size_t readByOwnForm = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    for (const std::string& with : replacements) {
      const std::string altered = text.substr(0, at) + with + text.substr(at + 1);
      BankState own, general;
      std::string why;
      if (!readOwnForm(altered, own)) continue;
      ++readByOwnForm;
      ASSERT_TRUE(decodeStateAsJson(altered, general, why)) << altered;
      ASSERT_EQ(own, general) << altered;
    }
  }
  // Digits, quotes' neighbours and names changed still make stores of ours.
  EXPECT_GT(readByOwnForm, 100u);
  // Sound stores in other forms are the general reader's.
  for (const std::string& other : {
           std::string("{ \"format\":1,\"fonts\":[]}"),
           std::string("{\"format\":1,\"fonts\":[],\"x\":1}"),
           std::string("{\"format\":1,\"format\":1,\"fonts\":[]}"),
           std::string("{\"format\":1,\"fonts\":[{\"bank\":2,\"path\":\"/a\\u0041\",\"name\":"
                       "\"A\",\"sampleBytes\":3,\"banks\":[2]}]}"),
           std::string("{\"format\":1,\n\"fonts\":[{\"bank\":2,\"name\":\"A\",\"path\":\"/a\","
                       "\"sampleBytes\":3,\"banks\":[2]}]}"),
       }) {
    BankState own, general;
    std::string why;
    EXPECT_FALSE(readOwnForm(other, own)) << other;
    EXPECT_TRUE(decodeState(other, general, why)) << other << ": " << why;
  }
}

}  // namespace
}  // namespace sfman
