/*
 * Tests of the executable self-check run a stamped probe program and check its exit status and
 * output. The probe is copied into a temporary folder, sometimes with one byte flipped. The shell
 * runs the copy with its standard output and standard error sent to files. Other tests call
 * ComputeFileDigest on small crafted files to pin down the marker search, which bytes are left out
 * of the digest, and markers or slots that cross read blocks.
 */
#include "platform/self_check.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "common/file.h"
#include "testing/temp_dir.h"
#include "testing/build_tree.h"

namespace vntl::platform {
namespace {

// The program under test, in this build tree.
std::string ProbePath() { return testing::BuildTreePath(SELF_CHECK_PROBE); }

// Exit code and the two captured streams of one probe run.
struct Outcome {
  int status;
  std::string out, err;
};

Outcome RunProgram(const testing::TempDir& dir, const std::string& program) {
  std::string cmd = "'" + program + "' >'" + dir.Path("out") + "' 2>'" + dir.Path("err") + "'";
  // std::system returns a wait status, so WEXITSTATUS turns it into the exit code: 0 for a passing
  // probe, 1 from RunSelfCheck.
  int rc = std::system(cmd.c_str());
  return {WEXITSTATUS(rc), *common::ReadFile(dir.Path("out")), *common::ReadFile(dir.Path("err"))};
}

// Copies the stamped probe, optionally flipping the byte at `offset`.
std::string CopyProbe(const testing::TempDir& dir, long offset) {
  std::string bytes = *common::ReadFile(ProbePath());
  // A negative offset leaves the copy unchanged; XOR with 0x01 flips the lowest bit, so the chosen
  // byte always differs from the stamped file.
  if (offset >= 0) bytes[static_cast<size_t>(offset)] ^= 0x01;
  return dir.WriteFile("probe", bytes, 0755);
}

TEST(SelfCheckTest, StampedProgramStarts) {
  testing::TempDir dir;
  // The unaltered copy must pass even though it lives at another path, because the digest covers
  // only the file's bytes.
  Outcome o = RunProgram(dir, CopyProbe(dir, -1));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "started\n");
  EXPECT_EQ(o.err, "");
}

TEST(SelfCheckTest, AlteredProgramStopsBeforeAnythingRuns) {
  // The slot offset comes from the same function the build uses, so offset + 5 is sure to land
  // inside the stamped digest.
  auto slot = ComputeFileDigest(ProbePath(), SelfDigestMarker());
  ASSERT_TRUE(slot.has_value()) << slot.error().message();
  std::string bytes = *common::ReadFile(ProbePath());
  // A byte in the code, one in the digest slot itself, and the last byte.
  long offsets[] = {static_cast<long>(bytes.size() / 3), static_cast<long>(slot->offset + 5),
                    static_cast<long>(bytes.size() - 1)};
  // Flipping a slot byte leaves the hashed bytes alone but changes the stamped value, so that case
  // fails the comparison too.
  for (long offset : offsets) {
    testing::TempDir dir;
    Outcome o = RunProgram(dir, CopyProbe(dir, offset));
    EXPECT_EQ(o.status, 1) << offset;
    EXPECT_EQ(o.out, "") << offset;
    // The empty standard output shows that RunSelfCheck exits before main prints anything.
    EXPECT_EQ(o.err, "self-check failed: executable file does not match its build digest\n") << offset;
  }
}

TEST(SelfCheckTest, DigestSlotFollowsTheOnlyMarker) {
  testing::TempDir dir;
  std::string marker = SelfDigestMarker();
  // "head" is 4 bytes, so the marker fills bytes 4 to 19 and the slot starts at 4 + 16 = 20.
  std::string file = dir.WriteFile("f", "head" + marker + std::string(kDigestSize, 'x') + "tail");
  auto slot = ComputeFileDigest(file, marker);
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(slot->offset, 4 + kDigestMarkerSize);
  // The slot's content does not change the digest.
  std::string other = dir.WriteFile("g", "head" + marker + std::string(kDigestSize, 'y') + "tail");
  // Files f and g differ only in their slot bytes, so equal digests show that the slot is left out
  // of the hash.
  EXPECT_EQ(ComputeFileDigest(other, marker)->digest, slot->digest);

  // A marker, 32 zero slot bytes, then the marker again: the second match fails the run.
  std::string twice = dir.WriteFile("h", marker + std::string(kDigestSize, 0) + marker);
  EXPECT_EQ(ComputeFileDigest(twice, marker).error().message(), "digest marker occurs twice in " + twice);
  std::string none = dir.WriteFile("i", "nothing here");
  EXPECT_EQ(ComputeFileDigest(none, marker).error().message(), "digest slot not found in " + none);
}

// The file is read in blocks of 64 KiB: a marker or a slot across two
// blocks is found and skipped all the same.
TEST(SelfCheckTest, MarkerAndSlotAcrossReadBlocks) {
  testing::TempDir dir;
  const std::string marker = SelfDigestMarker();
  const size_t block = 1 << 16;
  // The four start positions: at 0 the marker opens the file. At 65528 the marker crosses the
  // 65536 boundary. At 65510 the marker ends at 65525, so the slot (65526 to 65557) crosses the
  // boundary. At 196609 everything lies in the fourth block.
  for (size_t at : {size_t{0}, block - 8, block - kDigestMarkerSize - 10, 3 * block + 1}) {
    auto file = [&](char slotByte, char tailByte) {
      std::string text(at, 'a');
      // A full block of 'b' after the slot makes sure at least one more read follows the slot, and
      // the tail byte lies beyond that read.
      text += marker + std::string(kDigestSize, slotByte) + std::string(block, 'b') + tailByte;
      return dir.WriteFile("f" + std::to_string(at) + slotByte + tailByte, text);
    };
    auto x = ComputeFileDigest(file('x', 'c'), marker);
    ASSERT_TRUE(x.has_value()) << at << ": " << x.error().message();
    EXPECT_EQ(x->offset, at + kDigestMarkerSize) << at;
    // The digest of the whole file at once, the slot cut out: no block
    // read twice or skipped.
    const std::string whole = std::string(at, 'a') + marker + std::string(block, 'b') + 'c';
    unsigned char want[SHA256_DIGEST_LENGTH];
    // OpenSSL's one-shot SHA256 over the file with its slot cut out is the reference digest.
    SHA256(reinterpret_cast<const unsigned char*>(whole.data()), whole.size(), want);
    EXPECT_EQ(x->digest, std::string(reinterpret_cast<const char*>(want), sizeof want)) << at;
    EXPECT_EQ(ComputeFileDigest(file('y', 'c'), marker)->digest, x->digest) << at;
    // Changing the final byte must change the digest, which shows that the last short block is
    // hashed.
    EXPECT_NE(ComputeFileDigest(file('x', 'd'), marker)->digest, x->digest) << at;
  }
  // With 65531 'a's, the first marker fills bytes 65531 to 65546 and so crosses the boundary; the
  // second marker follows the 32-byte slot.
  std::string split = std::string(block - 5, 'a') + marker + std::string(kDigestSize, 0) + marker;
  EXPECT_EQ(ComputeFileDigest(dir.WriteFile("twice", split), marker).error().message(),
            "digest marker occurs twice in " + dir.Path("twice"));
  // The slot is one byte short, so the marker is found but the slot runs past the end of the file.
  std::string cut = dir.WriteFile("cut", "head" + marker + std::string(kDigestSize - 1, 'x'));
  EXPECT_EQ(ComputeFileDigest(cut, marker).error().message(), "digest slot truncated in " + cut);
}

}  // namespace
}  // namespace vntl::platform
