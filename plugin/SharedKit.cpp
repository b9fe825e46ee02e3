#include "plugin/SharedKit.h"

#include "engine/DrumKitServer.h"
#include "plugin/BundlePaths.h"

#include <map>
#include <mutex>

namespace {

// Keeps the first problem a load reports; the plugin never ends the host for one.
class KitProblems : public KitProblemHandler {
public:
    void Fatal(const std::string& text) override {
        if (problem.empty())
            problem = text;
    }
    bool AskRetry(const std::string& text) override {
        Fatal(text);
        return false;
    }
    std::string problem;
};

// A kit with no instruments: every drum line is silent.
class NoKit : public DrumKit {};

struct OpenKit {
    std::weak_ptr<const DrumKit> kit;
    std::string problem;
};

std::mutex openKitsLock;
std::map<std::string, OpenKit> openKits; // by data folder

} // namespace

std::shared_ptr<const DrumKit> OpenSharedKit(const std::string& directory, std::string& problem) {
    std::lock_guard lock(openKitsLock);
    OpenKit& open = openKits[directory];
    if (std::shared_ptr<const DrumKit> kit = open.kit.lock()) {
        problem = open.problem;
        return kit;
    }
    KitProblems problems;
    std::shared_ptr<const DrumKit> kit = LoadMemoryKit(directory, problems);
    if (!kit)
        kit = std::make_shared<NoKit>();
    while (!problems.problem.empty() && problems.problem.back() == '\n')
        problems.problem.pop_back();
    open.kit = kit;
    open.problem = problems.problem;
    problem = open.problem;
    return kit;
}

std::string DataDirectoryForBundle(const std::string& bundlePath) {
    return InstalledBesideBundle(bundlePath, "share/brume62", "BRUME62_DATA_DIR");
}
