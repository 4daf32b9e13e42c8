#include "limits/limits_load.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace dorvan {
namespace {

TEST(LimitsPathBeside, TakesTheScreensNameWithoutItsExtension) {
    EXPECT_EQ(limits_path_beside("dash_d.scn"), "dash_d.limits");
    EXPECT_EQ(limits_path_beside("/usr/share/dorvan/screens/DASH_D.SCN"), "/usr/share/dorvan/screens/DASH_D.limits");
    EXPECT_EQ(limits_path_beside("custom.txt"), "custom.txt.limits");
    EXPECT_EQ(limits_path_beside("dir.scn/x"), "dir.scn/x.limits");
    EXPECT_EQ(limits_path_beside(".scn"), ".scn.limits");
}

TEST(LoadLimits, AMissingFileIsNoLimitsUnlessNamed) {
    testing::temp_dir dir("dorvan-limits");
    loaded_limits got;
    std::vector<std::string> errors;
    EXPECT_EQ(load_limits(dir.file("none.limits"), false, nullptr, got, errors), limits_found::none);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(load_limits(dir.file("none.limits"), true, nullptr, got, errors), limits_found::unreadable);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("cannot open limits"), std::string::npos) << errors[0];
}

TEST(LoadLimits, TellsEachProblemAsFileLineColumn) {
    testing::temp_dir dir("dorvan-limits");
    const std::string path = dir.file("dash.limits");
    std::ofstream(path) << "H,0100,A,0 11.5..14.8\nH,0100,A,0 ON\nH,0102,A,0 1..2\n";
    const std::vector<item_identity> screen = {{'H', 0x0100, 'A', 0}};
    loaded_limits got;
    std::vector<std::string> errors;
    EXPECT_EQ(load_limits(path, false, &screen, got, errors), limits_found::failed);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].rfind(path + ":2:1: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind(path + ":2:12: ", 0), 0u) << errors[1];
    EXPECT_EQ(errors[2].rfind(path + ":3:1: ", 0), 0u) << errors[2];
}

TEST(LoadLimits, RefusesWhatIsNoRegularFile) {
    testing::temp_dir dir("dorvan-limits");
    loaded_limits got;
    std::vector<std::string> errors;
    EXPECT_EQ(load_limits(dir.path().string(), false, nullptr, got, errors), limits_found::unreadable);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("is a directory"), std::string::npos) << errors[0];
}

}  // namespace
}  // namespace dorvan

namespace dorvan {
namespace {

TEST(LoadLimits, GivesTheFilesSha256) {
    testing::temp_dir dir("dorvan-limits");
    const std::string path = dir.file("a.limits");
    std::ofstream(path) << "abc";  // no rule: "abc" is no item, but the digest is of the bytes
    loaded_limits got;
    std::vector<std::string> errors;
    load_limits(path, true, nullptr, got, errors);
    EXPECT_EQ(got.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace dorvan
