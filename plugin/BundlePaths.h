// Where the plugin finds the rest of its installation: the bundle lies in PREFIX/lib/lv2, so
// PREFIX is three folders above it; an environment variable, when set, names the place
// instead (the build tree's tests, a relocated install).
#pragma once

#include <cstdlib>
#include <string>

inline std::string InstalledBesideBundle(const std::string& bundlePath, const char* underPrefix,
                                         const char* variable) {
    if (const char* set = std::getenv(variable); set != nullptr && *set != '\0')
        return set;
    std::string bundle = bundlePath;
    while (!bundle.empty() && bundle.back() == '/')
        bundle.pop_back();
    return bundle + "/../../../" + underPrefix;
}
