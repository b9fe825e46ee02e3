// A long session on a full rack: eight instances on a private jackd with the dummy driver,
// every 303 playing its song, while
//   - 10,000 controller changes a second go into the master's midi1_in,
//   - 20 pattern edits a second go to the hub (a note of a 303's running pattern),
//   - the hub saves the rack every 10 s, each time under a new name,
//   - the master's windows are open (offscreen), with the mix and bank windows.
// Before the rack starts, eight trivial clients (jack_zero_client) run alone on the same
// server for the baseline of xruns.
//
// Reported: per instance, its memory (RSS) at one minute and at the end, its CPU share, the
// engine's dropped counters and the messages it sent and received by code (the instances
// print them when they quit, with BRUME62_STATS=1); over the rack, messages sent against
// received by code (what differs was lost), the MIDI controller's delivered and dropped
// counts against the controller changes written, xruns per minute against the baseline, and
// whether every saved file loads.
//   rack_soak SECONDS [BASELINE_SECONDS] [PERIOD]
#include "BenchRack.h"
#include "ControllerWriter.h"
#include "hub/RackFile.h"
#include "kit/app/TeamLink.h"
#include "rack/MessageCodes.h"
#include "rack/RackRecords.h"
#include "testsupport/RecordingAlertSink.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long RssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Nanoseconds on a CPU, all threads (the scheduler's exact account).
uint64_t CpuNs(pid_t pid) {
    uint64_t total = 0;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "schedstat");
        uint64_t ns = 0;
        if (in >> ns)
            total += ns;
    }
    return total;
}

// A client that only counts the xruns the server reports.
class XrunWatch {
public:
    bool Open(const std::string& server) {
        return client_.Open("xrunwatch", server) == B_OK && client_.Activate() == B_OK;
    }
    uint32_t Xruns() const { return client_.Xruns(); }

private:
    JackClient client_;
};

std::string CodeText(uint32_t what) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = char(what >> (24 - 8 * i));
        text[size_t(i)] = c >= 32 && c < 127 ? c : '?';
    }
    return text;
}

struct InstanceReport {
    long rssAtMinute = -1, rssAtEnd = -1;
    double cpuShare = 0;
    std::string engine; // the engine's dropped line
    std::string midi;   // the MIDI controller's line (master)
    std::map<std::string, std::pair<uint64_t, uint64_t>> traffic;
};

// Reads what an instance printed when it quit.
void ReadLog(const std::string& path, InstanceReport& report) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("engine ", 0) == 0)
            report.engine = line;
        else if (line.rfind("midi input:", 0) == 0 || line.rfind("midi ports:", 0) == 0)
            report.midi += (report.midi.empty() ? "" : "; ") + line;
        char code[8];
        unsigned long long sent, received;
        if (std::sscanf(line.c_str(), "traffic '%4[^']' sent %llu received %llu", code, &sent,
                        &received) == 3)
            report.traffic[code] = {sent, received};
    }
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 600;
    const double baseline = argc > 2 ? std::atof(argv[2]) : 30;
    const unsigned period = argc > 3 ? unsigned(std::atoi(argv[3])) : 256;
    constexpr int kInstances = 8;
    constexpr double kControllersPerSecond = 10000;
    constexpr double kEditsPerSecond = 20;
    constexpr double kSaveInterval = 10;
    std::printf("soak: %d instances, %.0f s, period %u frames; %.0f controller changes/s, "
                "%.0f pattern edits/s, a save every %.0f s\n",
                kInstances, seconds, period, kControllersPerSecond, kEditsPerSecond, kSaveInterval);

    bench::Rack rack(44100, period);
    XrunWatch watch;
    if (!rack.Ready() || !watch.Open(rack.Server())) {
        std::fprintf(stderr, "jackd did not start\n");
        return 1;
    }

    // Baseline: trivial clients alone, as many as the rack's instances.
    uint32_t baselineXruns = 0;
    {
        std::vector<std::unique_ptr<SpawnedProcess>> zeros;
        for (int i = 0; i < kInstances; ++i)
            zeros.push_back(std::make_unique<SpawnedProcess>(
                std::vector<std::string>{ZERO_CLIENT, "zero-" + std::to_string(i)},
                std::vector<std::string>{"JACK_DEFAULT_SERVER=" + rack.Server()},
                (rack.Folder() / ("zero-" + std::to_string(i) + ".log")).string()));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const uint32_t before = watch.Xruns();
        std::this_thread::sleep_for(std::chrono::duration<double>(baseline));
        baselineXruns = watch.Xruns() - before;
    }

    for (int i = 0; i < kInstances; ++i)
        if (!rack.StartInstance(BRUME62_BINARY, BRUME62_DATA, {"BRUME62_STATS=1"})) {
            std::fprintf(stderr, "instance %d did not start\n", i);
            return 1;
        }
    if (!rack.Connect()) {
        std::fprintf(stderr, "the rack did not answer\n");
        return 1;
    }
    BMessenger& hub = rack.Hub();
    // The mix and bank windows join the main window.
    for (const char* window : {field::mix, field::bank}) {
        BMessage glob(msg::glob);
        glob.AddInt32(window, 1);
        hub.SendMessage(&glob);
    }
    // Every 303 gets a song of four steps over bank A's patterns and plays it.
    for (int32_t w = 0; w < kInstances; ++w) {
        BMessage select(msg::sett);
        select.AddInt32(field::which303, w);
        hub.SendMessage(&select);
        SongStep steps[4];
        for (int s = 0; s < 4; ++s) {
            steps[s] = SongStep{};
            steps[s].command = -1;
            steps[s].drumMute = 0xFF;
            steps[s].sequence = int8_t((w + s) % kSlotCount);
            steps[s].slider = -1;
            steps[s].drumMap = int8_t((w + s) % kSlotCount);
        }
        BMessage song(msg::seqr);
        song.AddData(field::songData, B_RAW_TYPE, steps, sizeof steps);
        hub.SendMessage(&song);
        BMessage mode(msg::shfl);
        mode.AddInt32(field::mode, kPlaySong);
        hub.SendMessage(&mode);
    }
    rack.ReceiveOn(0, 1);
    if (rack.SendToAll(BMessage(FourCC("flon"))) != kInstances) {
        std::fprintf(stderr, "not every instance took 'flon'\n");
        return 1;
    }

    const uint64_t controllers = uint64_t(kControllersPerSecond * seconds);
    bench::ControllerWriter writer(controllers, kControllersPerSecond);
    if (!writer.Open(rack.Server())) {
        std::fprintf(stderr, "the controller writer did not start\n");
        return 1;
    }
    const std::filesystem::path saves = rack.Folder() / "saves";
    std::filesystem::create_directories(saves);

    std::vector<pid_t> pids;
    std::vector<uint64_t> cpuBefore;
    for (int i = 0; i < kInstances; ++i) {
        pids.push_back(rack.Instance(size_t(i)).Pid());
        cpuBefore.push_back(CpuNs(pids.back()));
    }
    std::vector<InstanceReport> reports(kInstances);
    const uint32_t xrunsBefore = watch.Xruns();
    writer.Start();
    const auto start = Clock::now();
    uint64_t edits = 0;
    int savesAsked = 0;
    bool minuteTaken = false;
    while (true) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (elapsed >= seconds)
            break;
        if (!minuteTaken && elapsed >= 60) {
            for (int i = 0; i < kInstances; ++i)
                reports[size_t(i)].rssAtMinute = RssKb(pids[size_t(i)]);
            minuteTaken = true;
        }
        while (double(edits) < elapsed * kEditsPerSecond) {
            BMessage edit(msg::edsq);
            edit.AddInt32(field::which303, int32_t(edits % kInstances));
            edit.AddInt32(field::bank, 0);
            edit.AddInt32(field::note, int32_t(edits / kInstances % kStepCount));
            edit.AddInt32(field::change, int32_t(36 + edits % 24));
            hub.SendMessage(&edit);
            ++edits;
        }
        if (elapsed >= kSaveInterval * (savesAsked + 1)) {
            ++savesAsked;
            char name[32];
            std::snprintf(name, sizeof name, "soak-%03d.b62rack", savesAsked);
            BMessage save(msg::stog);
            save.AddString(field::name, name);
            save.AddRef(field::directory, saves.c_str());
            hub.SendMessage(&save);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const uint32_t soakXruns = watch.Xruns() - xrunsBefore;
    for (int i = 0; i < kInstances; ++i) {
        reports[size_t(i)].rssAtEnd = RssKb(pids[size_t(i)]);
        reports[size_t(i)].cpuShare =
            double(CpuNs(pids[size_t(i)]) - cpuBefore[size_t(i)]) / (elapsed * 1e7);
    }
    // The rack stops playing (no more ticks), everything sent has time to arrive, then the
    // rack quits, each instance printing its account.
    rack.SendToAll(BMessage(FourCC("flof")));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    rack.Master().SendMessage(B_QUIT_REQUESTED);
    for (int i = 0; i < kInstances; ++i)
        rack.Instance(size_t(i)).Wait(std::chrono::seconds(30));
    for (int i = 0; i < kInstances; ++i)
        ReadLog((rack.Folder() / ("brume62-" + std::to_string(i) + ".log")).string(),
                reports[size_t(i)]);

    std::printf("\nper instance: RSS at 1 min and at the end (kB), growth, CPU share, engine\n");
    for (int i = 0; i < kInstances; ++i) {
        const InstanceReport& r = reports[size_t(i)];
        std::printf("  brume62-%d  %7ld  %7ld  %+6ld kB  %5.1f %% of a core  %s\n", i,
                    r.rssAtMinute, r.rssAtEnd, r.rssAtMinute < 0 ? 0 : r.rssAtEnd - r.rssAtMinute,
                    r.cpuShare, r.engine.empty() ? "(no engine report)" : r.engine.c_str());
    }
    std::printf("\nmessages between processes by code (sent / received), per instance:\n");
    std::map<std::string, std::pair<uint64_t, uint64_t>> total;
    for (int i = 0; i < kInstances; ++i) {
        std::printf("  brume62-%d:", i);
        for (const auto& [code, count] : reports[size_t(i)].traffic) {
            std::printf(" '%s' %llu/%llu", code.c_str(),
                        static_cast<unsigned long long>(count.first),
                        static_cast<unsigned long long>(count.second));
            total[code].first += count.first;
            total[code].second += count.second;
        }
        std::printf("\n");
    }
    std::printf("  soak driver:");
    for (const TeamTraffic& count : TeamTrafficCounts()) {
        std::printf(" '%s' %llu/%llu", CodeText(count.what).c_str(),
                    static_cast<unsigned long long>(count.sent),
                    static_cast<unsigned long long>(count.received));
        total[CodeText(count.what)].first += count.sent;
        total[CodeText(count.what)].second += count.received;
    }
    std::printf("\n\nover the rack (sent, received, lost):\n");
    int64_t lost = 0;
    for (const auto& [code, count] : total) {
        const int64_t difference = int64_t(count.first) - int64_t(count.second);
        lost += difference < 0 ? -difference : difference;
        std::printf("  '%s' %10llu %10llu %6lld\n", code.c_str(),
                    static_cast<unsigned long long>(count.first),
                    static_cast<unsigned long long>(count.second),
                    static_cast<long long>(difference));
    }
    std::printf("messages lost between processes: %lld\n", static_cast<long long>(lost));
    std::printf("\nMIDI: %llu controller changes written (%llu refused by the port); master: %s\n",
                static_cast<unsigned long long>(writer.Written()),
                static_cast<unsigned long long>(writer.Refused()),
                reports[0].midi.empty() ? "(no MIDI report)" : reports[0].midi.c_str());
    std::printf("pattern edits sent: %llu; saves asked: %d\n",
                static_cast<unsigned long long>(edits), savesAsked);
    std::printf("xruns: %.2f per minute with the rack (%u in %.0f s), %.2f per minute for the "
                "baseline of %d trivial clients (%u in %.0f s)\n",
                soakXruns * 60 / elapsed, soakXruns, elapsed, baselineXruns * 60 / baseline,
                kInstances, baselineXruns, baseline);

    // Every save must load as a whole rack file without a single alert.
    RecordingAlertSink alerts;
    int found = 0, valid = 0;
    for (int n = 1; n <= savesAsked; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "soak-%03d.b62rack", n);
        std::FILE* file = std::fopen((saves / name).c_str(), "rb");
        if (!file) {
            std::printf("  %s: missing\n", name);
            continue;
        }
        ++found;
        RackState state = RackState::Defaults();
        alerts.Clear();
        const int result = ReadRackFile(file, name, {true, true, true}, state);
        std::fclose(file);
        if (result == 0 && alerts.Count() == 0)
            ++valid;
        else
            std::printf("  %s: does not load (%d, %zu alerts)\n", name, result, alerts.Count());
    }
    std::printf("saves: %d asked, %d written, %d load cleanly\n", savesAsked, found, valid);
    return 0;
}
