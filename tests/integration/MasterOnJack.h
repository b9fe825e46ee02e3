// A private JACK server (dummy driver) with a real headless master on it, its own folders
// and environment, and the rack_remote tool to drive it as its windows would.
#pragma once

#include "Signals.h"
#include "testsupport/JackServer.h"
#include "testsupport/SpawnedProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace integration {

// The server's rate and period.
struct Server {
    unsigned rate;
    unsigned period;
};

// Google Test allows only letters, digits and underscores in a parameter name, so Server{44100,
// 1024} becomes "44100Hz_period1024".
inline std::string ServerName(const ::testing::TestParamInfo<Server>& info) {
    return std::to_string(info.param.rate) + "Hz_period" + std::to_string(info.param.period);
}

// Derived fixtures call StartServer first, then StartMaster, and StopAll from their TearDown; this
// class overrides neither SetUp nor TearDown.
class MasterOnJack : public ::testing::TestWithParam<Server> {
protected:
    // `tag` names the test's folder under the temporary directory.
    void StartServer(const std::string& tag) {
        using namespace std::chrono_literals;
        server_ = std::make_unique<JackServer>(GetParam().rate, GetParam().period);
        ASSERT_TRUE(server_->Ready()) << "jackd did not start";
        // The process id keeps test processes that run at once apart; a folder left under the same
        // id is cleared before use.
        dir_ = std::filesystem::temp_directory_path() /
               ("brume62-" + tag + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "config" / "brume62");
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    }
    void StartMaster(const std::vector<std::string>& extra = {}) {
        using namespace std::chrono_literals;
        std::vector<std::string> args = {BRUME62_BINARY, "--audio", "jack", "--no-connect",
                                         "--headless"};
        args.insert(args.end(), extra.begin(), extra.end());
        master_ =
            std::make_unique<SpawnedProcess>(args, Environment(), (dir_ / "master.log").string());
        ASSERT_TRUE(master_->WaitForLog("pummp started", 20s)) << master_->Log();
    }
    // The master goes before the server it plays on, and the folder last, since the master's log
    // and runtime files lie in it.
    void StopAll() {
        master_.reset();
        server_.reset();
        // Still empty when StartServer gave up because jackd was not ready.
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    // Reads the server's name, so StartServer must have run.
    std::vector<std::string> Environment() const {
        return {"BRUME62_RUNTIME_DIR=" + (dir_ / "run").string(),
                "BRUME62_DATA_DIR=" BRUME62_DATA,
                "XDG_DATA_HOME=" + (dir_ / "data").string(),
                "XDG_STATE_HOME=" + (dir_ / "state").string(),
                "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                "JACK_DEFAULT_SERVER=" + server_->Name(),
                "QT_QPA_PLATFORM=offscreen"};
    }
    std::string ConfigFile() const {
        return (dir_ / "config" / "brume62" / "brume62.conf").string();
    }
    // rack_remote with these arguments; its output ("1\n" when sent).
    std::string Remote(const std::vector<std::string>& args) const {
        // The environment goes in front as shell assignments for this one command. Single quotes
        // keep an argument such as "control value=97.0" whole, so none may contain a single quote
        // itself.
        std::string command;
        for (const std::string& e : Environment())
            command += e + " ";
        command += RACK_REMOTE;
        for (const std::string& a : args)
            command += " '" + a + "'";
        // Error output is merged in, so a failed comparison with "1\n" shows the tool's message.
        return Shell(command + " 2>&1");
    }

    // Declared before master_, so that even without StopAll the master is destroyed first.
    std::unique_ptr<JackServer> server_;
    std::filesystem::path dir_;
    std::unique_ptr<SpawnedProcess> master_;
};

} // namespace integration
