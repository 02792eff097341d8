#include "common/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

namespace vntl::common {
namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

int OpenDevNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

static_assert(!std::is_copy_constructible_v<UniqueFd> && !std::is_copy_assignable_v<UniqueFd>,
              "a copy would close the descriptor twice");

TEST(UniqueFdTest, ClosesOnDestructionAndMovesOwnership) {
  int raw = OpenDevNull();
  ASSERT_GE(raw, 0);
  {
    UniqueFd a(raw);
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.get(), raw);
    UniqueFd c;
    c = std::move(b);
    EXPECT_FALSE(b.valid());
    EXPECT_TRUE(IsOpen(raw));
  }
  EXPECT_FALSE(IsOpen(raw));
}

TEST(UniqueFdTest, AssignmentClosesTheOldDescriptor) {
  int first = OpenDevNull();
  int second = OpenDevNull();
  UniqueFd owner(first);
  owner = UniqueFd(second);
  EXPECT_FALSE(IsOpen(first));
  EXPECT_TRUE(IsOpen(second));
}

TEST(UniqueFdTest, ReleaseAndCloseLeaveNothingOwned) {
  int raw = OpenDevNull();
  UniqueFd owner(raw);
  EXPECT_EQ(owner.Release(), raw);
  EXPECT_FALSE(owner.valid());
  EXPECT_TRUE(IsOpen(raw));
  UniqueFd again(raw);
  EXPECT_EQ(again.Close(), 0);
  EXPECT_FALSE(IsOpen(raw));
  EXPECT_EQ(again.Close(), 0);  // nothing left to close
}

}  // namespace
}  // namespace vntl::common
