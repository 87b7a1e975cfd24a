// A library of the system opened when it is used: found by its soname, its functions bound by
// name, and each way it can fail said in words that name the package that brings it.

#include "platform/system_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace pellamorvint {
namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(SystemLibrary, BindsTheFunctionsOfALibraryThatIsThere) {
  SystemLibrary library("libm.so.6", "libc6");
  ASSERT_TRUE(library.open());
  EXPECT_TRUE(library.open());  // opened once, then at hand
  double (*cosine)(double) = nullptr;
  ASSERT_TRUE(library.bind(cosine, "cos"));
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_TRUE(library.problem().empty());
}

TEST(SystemLibrary, AMissingLibraryOrFunctionIsSaidWithThePackageThatBringsIt) {
  SystemLibrary missing("libpellamorvint-nowhere.so.7", "libnowhere7");
  EXPECT_FALSE(missing.open());
  EXPECT_FALSE(missing.open());  // not tried again
  EXPECT_TRUE(contains(missing.problem(), "libpellamorvint-nowhere.so.7 cannot be loaded ("))
      << missing.problem();
  EXPECT_TRUE(contains(missing.problem(), "the package libnowhere7 brings it"));

  SystemLibrary library("libm.so.6", "libc6");
  ASSERT_TRUE(library.open());
  void (*nothing)() = nullptr;
  EXPECT_FALSE(library.bind(nothing, "pellamorvint_no_such_function"));
  EXPECT_EQ(nothing, nullptr);
  EXPECT_TRUE(contains(library.problem(), "libm.so.6 has no pellamorvint_no_such_function"))
      << library.problem();
}

}  // namespace
}  // namespace pellamorvint
