// The plugin's drum kit: one per data folder and process, shared by every unit that asks for
// it while any holds it; a kit that cannot be read stands in empty with the reason.
#include "plugin/SharedKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(SharedKit, UnitsShareOneKitPerFolder) {
    std::string problem = "unset";
    auto first = OpenSharedKit(BRUME62_DATA_DIR, problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(first->InstrumentCount(), 25);
    auto second = OpenSharedKit(BRUME62_DATA_DIR, problem);
    EXPECT_EQ(first.get(), second.get());
}

TEST(SharedKit, AKitThatCannotBeReadIsEmptyAndSaysWhy) {
    const fs::path missing = fs::temp_directory_path() / "brume62-no-kit-here";
    fs::remove_all(missing);
    std::string problem;
    auto kit = OpenSharedKit(missing.string(), problem);
    ASSERT_NE(kit, nullptr);
    EXPECT_EQ(kit->InstrumentCount(), 0);
    EXPECT_NE(problem.find("can't load drum " + missing.string() + "/Kits/kck"), std::string::npos)
        << problem;
    // A unit that comes later hears the same reason.
    std::string later;
    auto same = OpenSharedKit(missing.string(), later);
    EXPECT_EQ(same.get(), kit.get());
    EXPECT_EQ(later, problem);
}

TEST(SharedKit, TheDataFolderLiesBesideTheBundlesFolder) {
    const char* saved = std::getenv("BRUME62_DATA_DIR");
    unsetenv("BRUME62_DATA_DIR");
    EXPECT_EQ(DataDirectoryForBundle("/usr/local/lib/lv2/brume62.lv2/"),
              "/usr/local/lib/lv2/brume62.lv2/../../../share/brume62");
    setenv("BRUME62_DATA_DIR", "/elsewhere", 1);
    EXPECT_EQ(DataDirectoryForBundle("/usr/local/lib/lv2/brume62.lv2/"), "/elsewhere");
    if (saved != nullptr)
        setenv("BRUME62_DATA_DIR", saved, 1);
    else
        unsetenv("BRUME62_DATA_DIR");
}

} // namespace
