#include "rack/Parameters.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// The plugin's ports name their units by these suffixes, so each must be a unit that LV2
// hosts know.
TEST(Parameters, EveryUnitIsOneOfTheLv2Units) {
    std::ifstream file("/usr/lib/lv2/units.lv2/units.ttl");
    if (!file)
        GTEST_SKIP() << "the LV2 units vocabulary is not installed";
    std::stringstream text;
    text << file.rdbuf();
    const std::string units = text.str();
    int named = 0;
    for (const Parameter& parameter : kParameters) {
        const char* suffix = Lv2UnitSuffix(parameter.unit);
        EXPECT_EQ(suffix == nullptr, parameter.unit == ParameterUnit::None) << parameter.symbol;
        if (suffix == nullptr)
            continue;
        ++named;
        EXPECT_NE(units.find("\nunits:" + std::string(suffix) + "\n\ta units:Unit"),
                  std::string::npos)
            << parameter.symbol << ": " << suffix;
    }
    EXPECT_GT(named, 0);
}

} // namespace
