/*
 * Checks a table of version records against the code ClassifyWindowsVersion returns for each, and
 * checks that IsSupportedVersion accepts exactly the codes of 4 and up. A missing record gives -1,
 * as do rows such as {1, 5, 0} and {0, 5, 1}.
 */
#include <gtest/gtest.h>

#include "vxwebtest/version.h"

namespace pagimor {
namespace {

// One row: the record given to the classifier, empty for no record at all, and the code it must
// return.
struct VersionCase {
  std::optional<OsVersionInfo> info;
  std::int32_t code;
};

class VersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionTest, ClassifiesBySystemFamilyAndVersion) {
  EXPECT_EQ(ClassifyWindowsVersion(GetParam().info), GetParam().code);
  // Support depends on the code alone, so the rows giving -1 to 3 check refusals.
  EXPECT_EQ(IsSupportedVersion(GetParam().code), GetParam().code >= 4);
}

// With {1, 4, 10} fixed, the string decides: empty, " B " or "A" give 1, but " A " gives 2, so the
// spaces count.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionTest,
    ::testing::Values(VersionCase{OsVersionInfo{1, 4, 0, ""}, 0}, VersionCase{OsVersionInfo{1, 4, 10, ""}, 1},
                      VersionCase{OsVersionInfo{1, 4, 10, " B "}, 1}, VersionCase{OsVersionInfo{1, 4, 10, "A"}, 1},
                      VersionCase{OsVersionInfo{1, 4, 10, " A "}, 2}, VersionCase{OsVersionInfo{1, 4, 90, ""}, 3},
                      VersionCase{OsVersionInfo{1, 4, 1, ""}, -1}, VersionCase{OsVersionInfo{1, 5, 0, ""}, -1},
                      VersionCase{OsVersionInfo{2, 3, 51, ""}, 4}, VersionCase{OsVersionInfo{2, 4, 0, ""}, 4},
                      VersionCase{OsVersionInfo{2, 5, 0, ""}, 5}, VersionCase{OsVersionInfo{2, 5, 1, ""}, 6},
                      VersionCase{OsVersionInfo{2, 5, 2, ""}, 7}, VersionCase{OsVersionInfo{2, 6, 0, ""}, 7},
                      VersionCase{OsVersionInfo{2, 6, 2, ""}, 7}, VersionCase{OsVersionInfo{2, 10, 0, ""}, 7},
                      VersionCase{OsVersionInfo{0, 5, 1, ""}, -1}, VersionCase{OsVersionInfo{3, 5, 1, ""}, -1},
                      VersionCase{std::nullopt, -1}));

}  // namespace
}  // namespace pagimor
