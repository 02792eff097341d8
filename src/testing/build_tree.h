#ifndef VNTL_TESTING_BUILD_TREE_H_
#define VNTL_TESTING_BUILD_TREE_H_

#include <string>
#include <string_view>

namespace vntl::testing {

// BuildTreePath turns a path relative to the build tree's root into one a
// test can open. The build hands tests the programs and source folders they
// need as such relative paths (vntl_build_tree_path in cmake/Vantrel.cmake):
// absolute ones would differ between two checkouts and make every test
// program that names one miss the compiler cache. The root is the nearest
// folder above the running program that holds CMakeCache.txt; a program run
// from anywhere else aborts with a message saying so.
std::string BuildTreePath(std::string_view relative);

}  // namespace vntl::testing

#endif  // VNTL_TESTING_BUILD_TREE_H_
