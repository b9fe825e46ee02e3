#include "sync/JackTransport.h"

#include "engine/EngineConstants.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kTicksPerBeat = 1920.0;

} // namespace

JackTransport::JackTransport(const JackOutputStream& stream)
    : client_(stream.Client()->Handle()), clock_(stream) {}

JackTransport::~JackTransport() {
    Lead(false);
}

bool JackTransport::Lead(bool lead) {
    if (client_ == nullptr)
        return false;
    if (lead == Leading())
        return true;
    if (lead) {
        if (jack_set_timebase_callback(client_, 0, OnTimebase, this) != 0)
            return false;
        leading_.store(true, std::memory_order_release);
        return true;
    }
    leading_.store(false, std::memory_order_release);
    jack_release_timebase(client_);
    return true;
}

bool JackTransport::ReadBbt(const jack_position_t& position, Bbt* bbt) {
    if ((position.valid & JackPositionBBT) == 0)
        return false;
    const double beatsPerBar = double(position.beats_per_bar);
    const double beatType = double(position.beat_type);
    const double ticksPerBeat = position.ticks_per_beat;
    if (!(beatsPerBar >= 1.0 && beatsPerBar <= 64.0) || !(beatType >= 1.0 && beatType <= 64.0) ||
        !(ticksPerBeat > 0.0 && ticksPerBeat < 1e9) || position.bar < 1 || position.beat < 1 ||
        double(position.beat) > beatsPerBar + 1.0 || position.tick < 0 ||
        double(position.tick) >= ticksPerBeat)
        return false;
    // Beats of the bar's kind, in quarter notes.
    const double quarters = 4.0 / beatType;
    bbt->beat = ((double(position.bar) - 1.0) * beatsPerBar + double(position.beat - 1) +
                 double(position.tick) / ticksPerBeat) *
                quarters;
    bbt->tempo = position.beats_per_minute * quarters;
    bbt->beatsPerBar = beatsPerBar * quarters;
    bbt->tickBeats = quarters / ticksPerBeat;
    return true;
}

void JackTransport::WriteBbt(double beat, double tempo, jack_position_t* position) {
    const double bars = std::floor(beat / 4.0);
    const double inBar = beat - bars * 4.0;
    const double whole = std::floor(inBar);
    position->valid = jack_position_bits_t(position->valid | JackPositionBBT);
    position->bar = int32_t(bars) + 1;
    position->beat = int32_t(whole) + 1;
    position->tick = int32_t(std::min((inBar - whole) * kTicksPerBeat, kTicksPerBeat - 1.0));
    position->bar_start_tick = bars * 4.0 * kTicksPerBeat;
    position->beats_per_bar = 4.0f;
    position->beat_type = 4.0f;
    position->ticks_per_beat = kTicksPerBeat;
    position->beats_per_minute = tempo;
}

void JackTransport::Read(double ownTempo, TimelineBlock* block) {
    clock_.Advance();
    leadTempo_.store(ownTempo, std::memory_order_relaxed);
    if (!queried_ || clock_.Call() != queriedCall_) {
        state_ = jack_transport_query(client_, &position_);
        cycleStart_ = jack_last_frame_time(client_);
        queriedCall_ = clock_.Call();
        queried_ = true;
        Learn();
    }
    block->controlsPlay = true;
    // Starting (a start or a relocation waiting for slow clients) holds the 303 where it is.
    block->rolling = state_ == JackTransportRolling || state_ == JackTransportStarting;
    const double rate = position_.frame_rate > 0 ? double(position_.frame_rate) : kSampleRate;
    // Server frames from the query's cycle to this block; the transport moves only rolling.
    const double ahead =
        block->rolling ? double(int32_t(clock_.Base() - cycleStart_)) + clock_.Offset() : 0.0;
    Bbt bbt;
    const bool stated = ReadBbt(position_, &bbt);
    if (stated && std::isfinite(bbt.tempo) && bbt.tempo > 0.0)
        lastTempo_ = bbt.tempo;
    // The leader states its own tempo: that tempo is the 303's already.
    block->tempo = Leading() ? 0.0 : lastTempo_;
    const double tempo = stated && lastTempo_ > 0.0 ? lastTempo_ : ownTempo;
    const double perServerFrame = std::isfinite(tempo) && tempo > 0.0 ? tempo / (60.0 * rate) : 0.0;
    const double here = double(position_.frame) + ahead;
    if (stated && line_.Valid()) {
        block->beat = line_.BeatAt(here);
        block->beatsPerBar = bbt.beatsPerBar;
    } else {
        // Without bars the grid counts from frame 0 at the 303's tempo.
        block->beat = here * perServerFrame;
        block->beatsPerBar = 4.0;
    }
    block->beatsPerFrame = perServerFrame * clock_.Ratio();
    if (state_ == JackTransportStarting)
        block->beat = std::numeric_limits<double>::quiet_NaN();
}

// Bar, beat and tick come in whole ticks (ten frames and more): each cycle's statement only
// says where between two ticks the beat is. At a steady tempo the beat lies on one line
// through every cycle; the statements together narrow that line down to a frame or so.
void JackTransport::Learn() {
    Bbt bbt;
    const double rate = position_.frame_rate > 0 ? double(position_.frame_rate) : kSampleRate;
    if (state_ != JackTransportRolling || !ReadBbt(position_, &bbt) ||
        !(std::isfinite(bbt.tempo) && bbt.tempo > 0.0)) {
        line_.Forget();
        return;
    }
    double at = double(position_.frame);
    if ((position_.valid & JackBBTFrameOffset) != 0)
        at -= double(position_.bbt_offset);
    line_.Learn(at, bbt.beat, bbt.tickBeats, bbt.tempo / (60.0 * rate));
}

void JackTransport::BeatLine::Learn(double frame, double beat, double width, double slope) {
    // Where the statement puts the beat at the line's anchor.
    const double low = beat - (frame - anchor_) * slope;
    const double high = low + width;
    constexpr double kSlack = 1e-9;
    if (!valid_ || slope != slope_ || low > high_ + kSlack || high < low_ - kSlack) {
        // A start, a relocation or a new tempo: the line starts again here.
        valid_ = true;
        anchor_ = frame;
        slope_ = slope;
        low_ = beat;
        high_ = beat + width;
        return;
    }
    low_ = std::max(low_, low);
    high_ = std::min(high_, high);
}

double JackTransport::BeatLine::BeatAt(double frame) const {
    return (low_ + high_) / 2.0 + (frame - anchor_) * slope_;
}

void JackTransport::RequestPlaying(bool playing) {
    if (playing)
        jack_transport_start(client_);
    else
        jack_transport_stop(client_);
}

void JackTransport::OnTimebase(jack_transport_state_t, jack_nframes_t, jack_position_t* position,
                               int newPosition, void* user) {
    static_cast<JackTransport*>(user)->Timebase(position, newPosition != 0);
}

void JackTransport::Timebase(jack_position_t* position, bool newPosition) {
    const double rate = position->frame_rate > 0 ? double(position->frame_rate) : kSampleRate;
    double tempo = leadTempo_.load(std::memory_order_relaxed);
    if (!(std::isfinite(tempo) && tempo > 0.0))
        tempo = anchorTempo_ > 0.0 ? anchorTempo_ : 120.0;
    const double frame = double(position->frame);
    if (!anchored_ || (newPosition && position->frame == 0)) {
        anchorFrame_ = 0.0;
        anchorBeat_ = 0.0;
        anchorTempo_ = tempo;
        anchored_ = true;
    } else if (tempo != anchorTempo_) {
        // The beat goes on from where the old tempo had it.
        anchorBeat_ += (frame - anchorFrame_) * anchorTempo_ / (60.0 * rate);
        anchorFrame_ = frame;
        anchorTempo_ = tempo;
    }
    const double beat = anchorBeat_ + (frame - anchorFrame_) * tempo / (60.0 * rate);
    WriteBbt(std::max(beat, 0.0), tempo, position);
}
