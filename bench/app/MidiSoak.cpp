// Soak of the MIDI input: 10,000 controller changes a second into the master's midi1_in for
// 10 s, on a private jackd with the dummy driver.
//
// Method. A writer client of this process sends controller 16 (cutoff) on channel 1, where
// 303 0 listens, spread evenly over the frames of each period (one every 4.41 frames), with
// values that cycle and a distinct last value. What is checked afterwards:
//   - every message reached the instance: the master's MIDI controller reports, when it
//     goes, how many messages it handed to a 303's looper and how many it had to drop;
//   - the last value is the one applied: 303 0 gets a transmit channel and is asked for its
//     records ('sett', two seconds after the last write); its report reaches the hub, which
//     sends the knob settings out of midi1_out, where a recorder client reads the cutoff
//     controller;
//   - xruns the server reported during the soak, the load average and the master's CPU share.
//   midi_soak [RATE_PER_SECOND] [SECONDS] [PERIOD]
#include "BenchRack.h"
#include "ControllerWriter.h"
#include "rack/Parameters.h"
#include "testsupport/JackMidiRecorder.h"

#include <jack/midiport.h>

#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using bench::ControllerWriter;

uint64_t CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Fields after the command name (which may hold spaces) start after the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    uint64_t utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return utime + stime;
}

} // namespace

int main(int argc, char** argv) {
    const double perSecond = argc > 1 ? std::atof(argv[1]) : 10000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    const unsigned period = argc > 3 ? unsigned(std::atoi(argv[3])) : 256;
    const uint64_t count = uint64_t(perSecond * seconds);
    std::printf("midi soak: %.0f controller changes a second for %.0f s, period %u frames\n",
                perSecond, seconds, period);

    bench::Rack rack(44100, period);
    if (!rack.Ready() || !rack.StartInstance(BRUME62_BINARY, BRUME62_DATA) || !rack.Connect()) {
        std::fprintf(stderr, "the rack did not start\n");
        return 1;
    }
    rack.ReceiveOn(0, 1);

    ControllerWriter writer(count, perSecond);
    JackMidiRecorder recorder(rack.Server(), 4096, "soakrec");
    if (!writer.Open(rack.Server()) || !recorder.Ok() || !recorder.Listen("brume62-0:midi1_out")) {
        std::fprintf(stderr, "the peers did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const pid_t master = rack.Instance(0).Pid();
    const std::string loadBefore = bench::LoadAverage();
    const uint32_t xrunsBefore = writer.Xruns();
    const uint64_t ticksBefore = CpuTicks(master);
    const auto began = std::chrono::steady_clock::now();
    writer.Start();
    while (!writer.Done())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto wrote = std::chrono::steady_clock::now();
    const uint32_t xruns = writer.Xruns() - xrunsBefore;
    const uint64_t ticks = CpuTicks(master) - ticksBefore;
    const std::string loadAfter = bench::LoadAverage();
    const double elapsed = std::chrono::duration<double>(wrote - began).count();

    // Two seconds for the backlog of every queue on the way, then ask for the records.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    BMessage transmit(FourCC("mdtx"));
    transmit.AddInt32("which303", 0);
    transmit.AddInt32("mode", 2);
    transmit.AddInt32("channel", 2);
    rack.Hub().SendMessage(&transmit);
    const size_t from = recorder.Count();
    rack.SendToAll(BMessage(FourCC("sett")));
    // Its answer is two reports, the pattern and then the knobs, and the hub sends its knob
    // settings after each: the second dump carries the instance's values. The cutoff is
    // controller 16, the tempo (18) closes a dump.
    int cutoff = -1, dumps = 0;
    size_t seen = from;
    const auto asked = std::chrono::steady_clock::now();
    while (dumps < 2 && std::chrono::steady_clock::now() - asked < std::chrono::seconds(60)) {
        for (; seen < recorder.Count() && dumps < 2; ++seen) {
            if (recorder[seen].status == 0xB1 && recorder[seen].data1 == 16)
                cutoff = recorder[seen].data2;
            if (recorder[seen].status == 0xB1 && recorder[seen].data1 == 18)
                ++dumps;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto expected =
        OutgoingControllerValue(FourCC("cutf"), IncomingParamValue(FourCC("cutf"), 77));

    // The master's own count, printed as it quits.
    rack.Instance(0).Signal(SIGTERM);
    rack.Instance(0).Wait(std::chrono::seconds(20));
    std::string report = "(no report)";
    const std::string log = rack.Instance(0).Log();
    if (const size_t at = log.find("midi input: "); at != std::string::npos)
        report = log.substr(at, log.find('\n', at) - at);
    if (const size_t at = log.find("midi ports: "); at != std::string::npos)
        report += "; " + log.substr(at, log.find('\n', at) - at);

    std::printf("load before %s, after %s\n", loadBefore.c_str(), loadAfter.c_str());
    std::printf("written %" PRIu64 " of %" PRIu64 " in %.2f s (%" PRIu64
                " refused by the port buffer)\n",
                writer.Written(), count, elapsed, writer.Refused());
    std::printf("master: %s (expected %" PRIu64 " delivered)\n", report.c_str(), writer.Written());
    std::printf("last cutoff reported by 303 0: controller value %d, expected %d\n", cutoff,
                expected ? int(*expected) : -1);
    std::printf("xruns during the soak: %u; master CPU %.1f %% of a core\n", xruns,
                double(ticks) * 100.0 / (double(sysconf(_SC_CLK_TCK)) * elapsed));
    return 0;
}
