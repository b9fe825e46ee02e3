// The plugin's editor: how long it takes to open, and what it costs while it is open.
//
//   editor_bench [OPENS] [SECONDS]
//
// On a private X server (Xvfb), in our own lilv host (the UI library loaded as a host loads
// it, the plugin run at 48 kHz in 512-frame blocks at the pace of real time):
// - opening: from show() to the editor's report that its window is drawn, OPENS times with a
//   new editor process each time (a first open), then OPENS times with the editor hidden and
//   shown again; the median and the largest;
// - cost: with the unit playing, for SECONDS hidden and SECONDS shown, the processor time of
//   the editor's process, and what the UI's calls add to the host's thread (port_event and
//   idle after each block, against the same run without them), as a share of one core;
// - the rack's own windows for comparison: a master playing one 303 (sound to a WAV file) for
//   SECONDS with its windows on the X server and without (--headless); the difference is
//   what its windows cost.
// It measures; nothing here is a test.
#include "tests/plugin/Lv2TestUi.h"
#include "testsupport/SpawnedProcess.h"
#include "testsupport/XServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr double kRate = 48000;
constexpr uint32_t kBlock = 512;

// User and system time of a process so far, in seconds.
double ProcessSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = close + 2; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += line[i];
        }
    }
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    if (fields.size() < 13)
        return 0;
    return double(std::stoull(fields[11]) + std::stoull(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

struct Summary {
    double median;
    double largest;
};

Summary Summarize(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.back()};
}

int Count(const Lv2TestHost& host, const std::string& text) {
    int n = 0;
    for (const std::string& line : host.LogLines())
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

pid_t EditorPid(const Lv2TestHost& host) {
    pid_t pid = -1;
    for (const std::string& line : host.LogLines()) {
        const size_t at = line.find("the editor runs as process ");
        if (at != std::string::npos)
            pid = pid_t(std::atoi(line.c_str() + at + 27));
    }
    return pid;
}

// Shows the UI and runs the host until the editor has drawn its window once more; the
// milliseconds from show() on, or -1.
double Open(Lv2TestHost& host, Lv2TestUi& ui) {
    const int drawn = Count(host, "the editor's window is drawn");
    const auto start = Clock::now();
    if (ui.Show() != 0)
        return -1;
    const bool ok =
        ui.Pump([&] { return Count(host, "the editor's window is drawn") > drawn; }, 20s, true, 64);
    return ok ? std::chrono::duration<double, std::milli>(Clock::now() - start).count() : -1;
}

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs the host at the pace of real time for `seconds`, with the UI's calls after each block
// or without them; the processor time this thread took.
double RunPaced(Lv2TestHost& host, Lv2TestUi& ui, double seconds, bool callUi) {
    const auto period = std::chrono::duration<double>(kBlock / kRate);
    const auto start = Clock::now();
    const double before = ThreadSeconds();
    for (int block = 0; block < int(seconds * kRate / kBlock); ++block) {
        host.Run(kBlock);
        if (callUi) {
            ui.Update();
            ui.Idle();
        }
        std::this_thread::sleep_until(
            start + std::chrono::duration_cast<Clock::duration>(period * (block + 1)));
    }
    return ThreadSeconds() - before;
}

// A master playing one 303 into a WAV file for `seconds`; its processor time per second.
double MasterLoad(const fs::path& dir, const std::string& display, bool windows, double seconds) {
    const fs::path run = dir / (windows ? "run-windows" : "run-headless");
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all);
    const std::vector<std::string> env = {"DISPLAY=" + display,
                                          "QT_QPA_PLATFORM=xcb",
                                          "BRUME62_RUNTIME_DIR=" + run.string(),
                                          "BRUME62_DATA_DIR=" BRUME62_DATA,
                                          "XDG_DATA_HOME=" + (dir / "data").string(),
                                          "XDG_STATE_HOME=" + (dir / "state").string()};
    std::vector<std::string> args = {BRUME62_BINARY, "--audio",
                                     "wav:" + (dir / "master.wav").string()};
    if (!windows)
        args.push_back("--headless");
    SpawnedProcess master(args, env, (dir / "master.log").string());
    if (!master.WaitForLog("pummp started", 30s))
        return -1;
    std::string command =
        "BRUME62_RUNTIME_DIR=" + run.string() + " " RACK_REMOTE " flon >/dev/null";
    if (std::system(command.c_str()) != 0)
        return -1;
    std::this_thread::sleep_for(1s);
    const double before = ProcessSeconds(master.Pid());
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return (ProcessSeconds(master.Pid()) - before) / seconds;
}

} // namespace

int main(int argc, char** argv) {
    const int opens = argc > 1 ? std::atoi(argv[1]) : 20;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    const fs::path dir =
        fs::temp_directory_path() / ("brume62-editor-bench-" + std::to_string(getpid()));
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    std::string display;
    std::unique_ptr<SpawnedProcess> xserver = StartXServer(dir, &display);
    if (!xserver) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    setenv("LV2_PATH", BRUME62_LV2_PATH, 1);

    Lv2World world;
    std::vector<double> first, again;
    for (int i = 0; i < opens; ++i) {
        Lv2TestHost host(world, kRate);
        Lv2TestUi ui(host);
        host.Run(kBlock);
        ui.Update();
        first.push_back(Open(host, ui));
    }
    Lv2TestHost host(world, kRate);
    Lv2TestUi ui(host);
    host.SetControl("transport", 1);
    host.Run(kBlock);
    ui.Update();
    Open(host, ui);
    for (int i = 0; i < opens; ++i) {
        ui.Hide();
        ui.Pump([] { return false; }, 100ms);
        again.push_back(Open(host, ui));
    }
    if (std::count(first.begin(), first.end(), -1.0) +
        std::count(again.begin(), again.end(), -1.0)) {
        std::fprintf(stderr, "an open failed\n");
        return 1;
    }
    const Summary cold = Summarize(first);
    const Summary warm = Summarize(again);
    std::printf("opening the editor, show() to a drawn window, %d opens each:\n", opens);
    std::printf("  a new editor process   median %7.1f ms   largest %7.1f ms\n", cold.median,
                cold.largest);
    std::printf("  hidden, shown again    median %7.1f ms   largest %7.1f ms\n", warm.median,
                warm.largest);

    // Three rounds of the unit alone, with the editor hidden and shown; the median of each.
    const pid_t editor = EditorPid(host);
    std::vector<double> alone, hiddenHost, hiddenEditor, shownHost, shownEditor;
    for (int round = 0; round < 3; ++round) {
        ui.Hide();
        ui.Pump([] { return false; }, 500ms);
        alone.push_back(RunPaced(host, ui, seconds, false) / seconds);
        for (bool shown : {false, true}) {
            if (shown)
                Open(host, ui);
            ui.Pump([] { return false; }, 500ms);
            const double before = ProcessSeconds(editor);
            (shown ? shownHost : hiddenHost).push_back(RunPaced(host, ui, seconds, true) / seconds);
            (shown ? shownEditor : hiddenEditor)
                .push_back((ProcessSeconds(editor) - before) / seconds);
        }
    }
    const double base = Summarize(alone).median;
    std::printf("cost while the unit plays, share of one core, median of 3 x %.0f s:\n", seconds);
    std::printf("  the host's thread running the unit alone %6.2f %%\n", 100 * base);
    std::printf("  hidden  editor process %6.2f %%   the UI's calls in the host %+6.2f %%\n",
                100 * Summarize(hiddenEditor).median, 100 * (Summarize(hiddenHost).median - base));
    std::printf("  shown   editor process %6.2f %%   the UI's calls in the host %+6.2f %%\n",
                100 * Summarize(shownEditor).median, 100 * (Summarize(shownHost).median - base));
    const double withWindows = MasterLoad(dir, display, true, seconds);
    const double headless = MasterLoad(dir, display, false, seconds);
    std::printf("the rack's master playing one 303: %.2f %% with its windows, %.2f %% headless: "
                "its windows %.2f %%\n",
                100 * withWindows, 100 * headless, 100 * (withWindows - headless));
    fs::remove_all(dir);
    return 0;
}
