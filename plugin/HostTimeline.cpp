#include "plugin/HostTimeline.h"

#include "engine/EngineConstants.h"

#include <cmath>

namespace {

bool Finite(double x) {
    return std::isfinite(x);
}

} // namespace

void HostTimeline::Reset() {
    known_ = false;
    speed_ = 0.0;
    tempo_ = 0.0;
    beatsPerBar_ = 4.0;
    beatUnit_ = 4.0;
    haveBeat_ = false;
    anchorBeat_ = 0.0;
    anchorAt_ = 0;
    transportFrame_ = 0.0;
    transportAt_ = 0;
}

void HostTimeline::Apply(const HostPosition& p, uint64_t at) {
    // Each value only when a host could mean it; the others keep the last good one.
    auto has = [&p](HostPosition::Field field) { return (p.has & field) != 0; };
    double speed = speed_;
    if (has(HostPosition::kSpeed) && Finite(p.speed) && std::fabs(p.speed) <= 64.0) {
        speed = p.speed;
        known_ = true;
    }
    if (has(HostPosition::kBeatUnit) && Finite(p.beatUnit) && p.beatUnit >= 1.0 &&
        p.beatUnit <= 64.0)
        beatUnit_ = p.beatUnit;
    if (has(HostPosition::kBeatsPerBar) && Finite(p.beatsPerBar) && p.beatsPerBar > 0.0 &&
        p.beatsPerBar <= 64.0)
        beatsPerBar_ = p.beatsPerBar;
    double tempo = tempo_;
    if (has(HostPosition::kTempo) && Finite(p.tempo) && p.tempo > 0.0 && p.tempo <= 10000.0)
        tempo = p.tempo * 4.0 / beatUnit_;

    // A new speed or tempo counts from here: the grid and the transport go on from where they
    // have come by now.
    if (speed != speed_ || tempo != tempo_) {
        anchorBeat_ = BeatAt(at);
        anchorAt_ = at;
        transportFrame_ += double(int64_t(at - transportAt_)) * speed_;
        transportAt_ = at;
        speed_ = speed;
        tempo_ = tempo;
    }
    if (has(HostPosition::kFrame) && Finite(p.frame) && p.frame >= 0.0) {
        transportFrame_ = p.frame;
        transportAt_ = at;
        known_ = true;
    }
    const double barBeat = has(HostPosition::kBarBeat) ? p.barBeat : 0.0;
    if (has(HostPosition::kBar) && Finite(p.bar) && Finite(barBeat) && p.bar >= kEarliestBar &&
        p.bar <= 1e9 && barBeat >= 0.0 && barBeat <= beatsPerBar_) {
        anchorBeat_ = (p.bar * beatsPerBar_ + barBeat) * 4.0 / beatUnit_;
        anchorAt_ = at;
        haveBeat_ = true;
        known_ = true;
    }
}

double HostTimeline::BeatsPerHostFrame() const {
    const double tempo = tempo_ > 0.0 ? tempo_ : ownTempo_;
    return Finite(tempo) && tempo > 0.0 ? tempo / (60.0 * hostRate_) : 0.0;
}

double HostTimeline::BeatAt(uint64_t frame) const {
    if (haveBeat_)
        return anchorBeat_ + double(int64_t(frame - anchorAt_)) * BeatsPerHostFrame() * speed_;
    // Without bars the grid counts from the transport's frame 0.
    const double transport = transportFrame_ + double(int64_t(frame - transportAt_)) * speed_;
    return transport * BeatsPerHostFrame();
}

void HostTimeline::Read(double ownTempo, TimelineBlock* block) {
    ownTempo_ = ownTempo;
    block->controlsPlay = playWanted_;
    block->rolling = speed_ != 0.0;
    block->tempo = tempo_;
    block->beatsPerBar = beatsPerBar_ * 4.0 / beatUnit_;
    block->beat = BeatAt(blockFrame_);
    // One engine frame is 1/44100 of a second whatever the host's rate.
    block->beatsPerFrame = BeatsPerHostFrame() * speed_ * hostRate_ / kSampleRate;
}
