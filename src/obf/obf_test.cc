#include "obf/obf.h"

#include <gtest/gtest.h>

#include "common/file.h"
#include "common/strings.h"
#include "testing/build_tree.h"

namespace vntl::obf {
namespace {

TEST(Base58Test, DecodeKnownValues) {
  struct Case {
    const char* encoded;
    std::string plain;
  } cases[] = {
      {"", ""},
      {"1", std::string(1, '\0')},
      {"111", std::string(3, '\0')},
      {"2", "\x01"},
      {"5Q", "\xff"},
      {"2NEpo7TZRRrLZSi2U", "Hello World!"},
      {"11233QC4", std::string("\0\0(\x7f\xb4\xcd", 6)},
  };
  for (const Case& c : cases) {
    auto got = Decode(c.encoded);
    ASSERT_TRUE(got.has_value()) << c.encoded;
    EXPECT_EQ(*got, c.plain) << c.encoded;
    EXPECT_EQ(Encode(c.plain), c.encoded);
  }
}

TEST(Base58Test, DecodeRefusesCharactersOutsideTheAlphabet) {
  struct Case {
    const char* encoded;
    const char* want;
  } cases[] = {
      {"0", "invalid base58 character '0'"},
      {"abO", "invalid base58 character 'O'"},
      {"I", "invalid base58 character 'I'"},
      {"l", "invalid base58 character 'l'"},
      {"2\xc3\xa9", "invalid base58 character '\xc3\xa9'"},
      {"2\n", "invalid base58 character '\\n'"},
  };
  for (const Case& c : cases) {
    auto got = Decode(c.encoded);
    ASSERT_FALSE(got.has_value()) << c.encoded;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

TEST(ObfTest, DReturnsThePlainValueEveryTime) {
  EXPECT_EQ(D(""), "");
  EXPECT_EQ(D(kNetworkSetupTool), "/usr/sbin/networksetup");
  EXPECT_EQ(D(kNetworkSetupTool), D(kNetworkSetupTool));
  EXPECT_EQ(D(kFinalCommandArg1), "--forget");
}

TEST(ObfTest, DEndsTheProcessOnABadConstant) {
  EXPECT_EXIT(D("2O"), ::testing::ExitedWithCode(1),
              "^obfuscated constant decode failed: invalid base58 character 'O'\n$");
}

TEST(ObfTest, GeneratedHeaderCarriesNoPlainValue) {
  auto header = common::ReadFile(testing::BuildTreePath(VNTL_OBF_HEADER));
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->find("networksetup"), std::string::npos);
  EXPECT_EQ(header->find("/usr/local"), std::string::npos);
  EXPECT_NE(header->find("kNetworkSetupTool[] = \""), std::string::npos);
}

}  // namespace
}  // namespace vntl::obf
