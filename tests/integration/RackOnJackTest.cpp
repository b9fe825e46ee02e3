// A rack of real brume62 processes on a private JACK server with the dummy driver: each
// instance its own client, their sound summed by the server.
#include "Process.h"
#include "tests/kit/media/jack/JackServer.h"
#include "tests/kit/media/jack/TestPeers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using integration::Process;

namespace {

// Power of `hz` in `samples` at `rate`.
double Power(const std::vector<float>& samples, size_t from, size_t to, double hz, double rate) {
    double re = 0, im = 0;
    for (size_t i = from; i < to; ++i) {
        re += samples[i] * std::cos(2 * M_PI * hz * double(i) / rate);
        im += samples[i] * std::sin(2 * M_PI * hz * double(i) / rate);
    }
    return re * re + im * im;
}

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

class RackOnJack : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        server_ = std::make_unique<JackServer>(GetParam(), 256);
        ASSERT_TRUE(server_->Ready()) << "jackd did not start";
        dir_ = fs::temp_directory_path() / ("brume62-jack-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::permissions(dir_, fs::perms::owner_all);
    }
    void TearDown() override {
        processes_.clear();
        server_.reset();
        fs::remove_all(dir_);
    }
    std::vector<std::string> Environment() const {
        return {"BRUME62_RUNTIME_DIR=" + (dir_ / "run").string(), "BRUME62_DATA_DIR=" BRUME62_DATA,
                "XDG_DATA_HOME=" + (dir_ / "data").string(),
                "JACK_DEFAULT_SERVER=" + server_->Name(), "QT_QPA_PLATFORM=offscreen"};
    }
    Process& Start(const std::string& name) {
        processes_.push_back(std::make_unique<Process>(
            std::vector<std::string>{BRUME62_BINARY, "--audio", "jack", "--no-connect"},
            Environment(), (dir_ / (name + ".log")).string()));
        return *processes_.back();
    }
    std::string Remote(const std::string& code) {
        std::string env;
        for (const std::string& e : Environment())
            env += e + " ";
        return Shell(env + RACK_REMOTE " " + code + " 2>&1");
    }

    std::unique_ptr<JackServer> server_;
    fs::path dir_;
    std::vector<std::unique_ptr<Process>> processes_;
};

TEST_P(RackOnJack, ThreeInstancesPlayTogetherAtTheirPitch) {
    const double rate = GetParam();
    Process& master = Start("master");
    ASSERT_TRUE(master.WaitForLog("pummp started", 10s)) << master.Log();
    Process& one = Start("one");
    ASSERT_TRUE(one.WaitForLog("pummp started", 10s)) << one.Log();
    Process& two = Start("two");
    ASSERT_TRUE(two.WaitForLog("pummp started", 10s)) << two.Log();
    const std::string ports = Shell("jack_lsp -s " + server_->Name() + " 2>/dev/null");
    for (const char* port :
         {"brume62-0:out_L", "brume62-1:out_R", "brume62-2:out_L", "brume62-0:in_L"})
        EXPECT_NE(ports.find(port), std::string::npos) << port << "\n" << ports;

    EXPECT_EQ(Remote("kitl 0"), "3\n"); // the pitch is the subject, not the drums
    EXPECT_EQ(Remote("flon"), "3\n");
    const size_t frames = size_t(rate * 2);
    Recorder recorder(server_->Name(), frames);
    ASSERT_TRUE(recorder.Ok());
    ASSERT_TRUE(recorder.Listen("brume62-0:out_L", "brume62-0:out_R"));
    ASSERT_EQ(recorder.Client().Connect("brume62-1:out_L", "recorder:rec_L"), B_OK);
    ASSERT_EQ(recorder.Client().Connect("brume62-2:out_L", "recorder:rec_L"), B_OK);
    ASSERT_TRUE(WaitFor([&] { return recorder.Full(); }, 20'000'000));
    if (!kSampleChecks)
        GTEST_SKIP() << "no sample checks under ThreadSanitizer";
    // Every 303 of the default rack plays note 36 (65.4 Hz) in every step.
    const std::vector<float>& left = recorder.Left();
    const double fundamental = Power(left, 0, frames, 65.4, rate);
    for (double other : {41.2, 55.0, 77.8, 98.0, 130.8})
        EXPECT_GT(fundamental, 3 * Power(left, 0, frames, other, rate)) << other << " Hz";
    EXPECT_EQ(Remote("flof"), "3\n");
}

INSTANTIATE_TEST_SUITE_P(Rates, RackOnJack, ::testing::Values(44100u, 48000u));

} // namespace
