// The pcu-sim program on its own: what it writes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#if defined(DORVAN_BINARY) && defined(DORVAN_PCU_SIM)

#include "dorvan_fixture.h"

namespace dorvan::e2e {
namespace {

// A link planted where the counts' temporary file used to go must not be
// followed: the file it points at stays as it was, and the counts file is
// a file of its own.
TEST(PcuSimStats, APlantedLinkBesideTheCountsFileIsNotFollowed) {
    work_dir dir(false);
    const std::string victim = dir.file("victim");
    std::ofstream(victim) << "keep me\n";
    std::filesystem::create_symlink(victim, dir.file("sim.stats.tmp"));

    pcu_sim sim(dir, {});
    const auto counts = sim.stats();
    EXPECT_EQ(counts.count("exchanges"), 1u);
    EXPECT_EQ(read_text(victim), "keep me\n");
    struct stat st{};
    ASSERT_EQ(::lstat(dir.file("sim.stats").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the counts file is a regular file, not the link";
    // Nothing is left beside it but what was there.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        ++entries;
        EXPECT_TRUE(name == "victim" || name == "sim.stats.tmp" || name == "sim.stats" || name == "pcu" ||
                    name == "sim.out" || name == "sim.err")
            << name;
    }
    EXPECT_EQ(entries, 6);
}

}  // namespace
}  // namespace dorvan::e2e

#endif  // DORVAN_BINARY && DORVAN_PCU_SIM
