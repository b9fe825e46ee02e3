// The JACK transport as the source a 303 plays on, and 303 0 as the transport's timebase
// master when the rack leads it.
//
// Following: once per hook call the audio thread asks the server where the transport is
// (its frame, and bar, beat and tick when a timebase master states them) and each block
// takes its place from there, at the frame the block is heard. Ticks are coarse, so the
// beat comes from a line through the statements of every cycle since the last relocation. A
// master's tempo is taken when it is a number above 0; otherwise the last good one stays, and
// without a timebase master the 303 keeps its own tempo, its grid counted from the transport's
// frame 0. The 303's Start and Stop start and stop the transport.
//
// Leading: the timebase callback states bar, beat and tick at the 303's own tempo in 4/4,
// continuing from where the last tempo change left the beat. The leader plays on the
// transport it leads, so its steps sit on the grid it states.
//
// Threads: Read, RequestPlaying and the timebase callback run on the JACK process thread
// (the stream's hook); Lead and the destructor on a control thread.
#pragma once

#include "engine/SyncTimeline.h"
#include "kit/media/JackStream.h"
#include "sync/JackBlockClock.h"

#include <jack/transport.h>

#include <atomic>
#include <cstdint>

class JackTransport : public SyncTimeline {
public:
    // `stream` runs the engine and has entered; its client must outlive this.
    explicit JackTransport(const JackOutputStream& stream);
    ~JackTransport();
    JackTransport(const JackTransport&) = delete;
    JackTransport& operator=(const JackTransport&) = delete;

    // Becomes the timebase master (unconditionally) or lets go. False when JACK refuses.
    bool Lead(bool lead);
    bool Leading() const { return leading_.load(std::memory_order_acquire); }

    void Read(double ownTempo, TimelineBlock* block) override;
    void RequestPlaying(bool playing) override;

    // The sane parts of a stated position: quarter notes since bar 1 beat 1, the tempo in
    // quarter notes per minute and the bar in quarter notes. False when the position states
    // no bar, beat and tick, or states them out of range (the tempo is checked apart).
    struct Bbt {
        double beat = 0.0;
        double tempo = 0.0; // not finite or 0 or less: the master states no usable tempo
        double beatsPerBar = 4.0;
        double tickBeats = 0.0; // one tick in quarter notes
    };
    static bool ReadBbt(const jack_position_t& position, Bbt* bbt);
    // Bar, beat and tick in 4/4 for `beat` quarter notes since bar 1, at `tempo`.
    static void WriteBbt(double beat, double tempo, jack_position_t* position);

private:
    static void OnTimebase(jack_transport_state_t state, jack_nframes_t frames,
                           jack_position_t* position, int newPosition, void* user);
    void Timebase(jack_position_t* position, bool newPosition);
    void Learn();

    // The transport's beat against its frame, narrowed down from whole-tick statements.
    class BeatLine {
    public:
        void Learn(double frame, double beat, double width, double slope);
        void Forget() { valid_ = false; }
        bool Valid() const { return valid_; }
        double BeatAt(double frame) const;

    private:
        bool valid_ = false;
        double anchor_ = 0.0; // transport frame
        double slope_ = 0.0;  // beats per frame
        double low_ = 0.0;    // the beat at the anchor lies between these
        double high_ = 0.0;
    };

    jack_client_t* const client_;
    JackBlockClock clock_;
    std::atomic<bool> leading_{false};
    std::atomic<double> leadTempo_{120.0}; // the 303's tempo, for the leader's statement

    // Process thread.
    uint64_t queriedCall_ = 0;
    bool queried_ = false;
    jack_transport_state_t state_ = JackTransportStopped;
    jack_position_t position_{};
    jack_nframes_t cycleStart_ = 0;
    double lastTempo_ = 0.0; // the last usable tempo a master stated
    BeatLine line_;
    // The leader's beat line.
    bool anchored_ = false;
    double anchorFrame_ = 0.0;
    double anchorBeat_ = 0.0;
    double anchorTempo_ = 0.0;
};
