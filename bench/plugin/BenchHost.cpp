/*
 * Drives one LV2 plugin instance and returns how long its run() took. The constructor gives the
 * ports their buffers, then instantiates, connects and activates the plugin; control values and
 * queued MIDI wait in the host until the next run reads them. Requests the plugin schedules
 * meanwhile collect in work_, and ServeWorker() later carries them out on the calling thread,
 * gathers the answers in responses_ and hands them back. Loading a preset ends in the same worker
 * step. The plugin and lilv call back through static functions, which recover the host from the
 * pointer they are given.
 */
#include "BenchHost.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/parameters/parameters.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

namespace {

// The monotonic clock is not moved by changes to the system time. Seconds are widened before
// multiplying: 2 s and 5 ns give 2000000005.
int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

// The features and options hold pointers into this object, so they are filled in before the plugin
// is instantiated and must stay in place while it lives. If instantiation fails, instance_ stays
// null and Valid() is false.
BenchHost::BenchHost(LilvWorld* world, const LilvPlugin* plugin, double rate, uint32_t maxBlock)
    : world_(world), plugin_(plugin), maxBlock_(maxBlock) {
    lv2_atom_forge_init(&forge_, urids_.MapFeature());
    // Schedule() refuses what does not fit in this capacity instead of growing the vector, and
    // clear() keeps the room for later runs.
    work_.reserve(1 << 16);
    maxBlockOption_ = int32_t(maxBlock);
    nominalBlock_ = int32_t(maxBlock);
    rateOption_ = float(rate);
    const LV2_URID atomInt = urids_.Map(LV2_ATOM__Int);
    options_ = {{
        {LV2_OPTIONS_INSTANCE, 0, urids_.Map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t),
         atomInt, &minBlock_},
        {LV2_OPTIONS_INSTANCE, 0, urids_.Map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
         atomInt, &maxBlockOption_},
        {LV2_OPTIONS_INSTANCE, 0, urids_.Map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t),
         atomInt, &nominalBlock_},
        {LV2_OPTIONS_INSTANCE, 0, urids_.Map(LV2_PARAMETERS__sampleRate), sizeof(float),
         urids_.Map(LV2_ATOM__Float), &rateOption_},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    }};
    mapFeature_ = {LV2_URID__map, urids_.MapFeature()};
    unmapFeature_ = {LV2_URID__unmap, urids_.UnmapFeature()};
    logFeature_ = {LV2_LOG__log, &log_};
    scheduleFeature_ = {LV2_WORKER__schedule, &schedule_};
    optionsFeature_ = {LV2_OPTIONS__options, options_.data()};
    boundedFeature_ = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    features_ = {&mapFeature_,     &unmapFeature_,   &logFeature_, &scheduleFeature_,
                 &optionsFeature_, &boundedFeature_, nullptr};

    LilvNode* audio = lilv_new_uri(world_, LV2_CORE__AudioPort);
    LilvNode* atom = lilv_new_uri(world_, LV2_ATOM__AtomPort);
    LilvNode* control = lilv_new_uri(world_, LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri(world_, LV2_CORE__InputPort);
    const uint32_t count = lilv_plugin_get_num_ports(plugin_);
    // Sized once, before addresses are taken: the plugin keeps pointers to the values and buffers
    // inside these ports, so resizing later would leave it with stale ones.
    ports_.resize(count);
    std::vector<float> defaults(count, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
    for (uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
        Port& p = ports_[i];
        p.symbol = lilv_node_as_string(lilv_port_get_symbol(plugin_, port));
        const bool in = lilv_port_is_a(plugin_, port, input);
        if (lilv_port_is_a(plugin_, port, audio)) {
            p.kind = in ? Port::Kind::AudioIn : Port::Kind::AudioOut;
            p.audio.assign(maxBlock, 0.0f);
        } else if (lilv_port_is_a(plugin_, port, atom)) {
            p.kind = in ? Port::Kind::AtomIn : Port::Kind::AtomOut;
            // 8192 words of 8 bytes make a buffer of 65536 bytes.
            p.atom.assign(8192, 0);
        } else if (lilv_port_is_a(plugin_, port, control)) {
            p.kind = Port::Kind::Control;
            // lilv reports a missing default as NaN, which would otherwise reach the plugin as a
            // control value.
            p.value = std::isnan(defaults[i]) ? 0.0f : defaults[i];
        } else {
            p.kind = Port::Kind::Other;
        }
    }
    lilv_node_free(audio);
    lilv_node_free(atom);
    lilv_node_free(control);
    lilv_node_free(input);

    instance_ = lilv_plugin_instantiate(plugin_, rate, features_.data());
    if (!instance_)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        Port& p = ports_[i];
        // Stays null for a port of kind Other, which has no buffer to offer.
        void* buffer = nullptr;
        if (!p.audio.empty())
            buffer = p.audio.data();
        else if (!p.atom.empty())
            buffer = p.atom.data();
        else if (p.kind == Port::Kind::Control)
            buffer = &p.value;
        lilv_instance_connect_port(instance_, i, buffer);
    }
    // Null when the plugin offers no worker interface; ServeWorker() then does nothing.
    worker_ = static_cast<const LV2_Worker_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
    lilv_instance_activate(instance_);
}

BenchHost::~BenchHost() {
    if (instance_) {
        lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
}

// The plugin's port points straight at this value, so the next run sees it without reconnecting.
// The value is not checked against the port's range.
bool BenchHost::SetControl(const std::string& symbol, float value) {
    for (Port& p : ports_) {
        if (p.kind == Port::Kind::Control && p.symbol == symbol) {
            p.value = value;
            return true;
        }
    }
    return false;
}

bool BenchHost::LoadPreset(const LilvNode* uri) {
    // The preset's own data has to be in the world before a state can be built from it.
    lilv_world_load_resource(world_, uri);
    LilvState* state = lilv_state_new_from_world(world_, urids_.MapFeature(), uri);
    if (!state)
        return false;
    lilv_state_restore(state, instance_, &BenchHost::SetPortValue, this, 0, features_.data());
    lilv_state_free(state);
    // Restoring may schedule work through the features passed above. Serving it now keeps it from
    // waiting until after the next timed run.
    ServeWorker();
    return true;
}

// Events are written in the order queued, and an LV2 sequence runs forward in time, so callers
// must queue them by rising frame.
void BenchHost::QueueMidi(uint32_t frame, uint8_t status, uint8_t data1, uint8_t data2) {
    midi_.push_back({frame, {status, data1, data2}});
}

int64_t BenchHost::Run(uint32_t frames) {
    // The audio buffers hold maxBlock_ samples. With a maximum of 256, a request for 512 runs 256.
    frames = std::min(frames, maxBlock_);
    const LV2_URID midiEvent = urids_.Map(LV2_MIDI__MidiEvent);
    const LV2_URID chunk = urids_.Map(LV2_ATOM__Chunk);
    for (Port& p : ports_) {
        if (p.kind == Port::Kind::AtomIn) {
            lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(p.atom.data()),
                                      p.atom.size() * sizeof(uint64_t));
            LV2_Atom_Forge_Frame frame;
            // The sequence is rebuilt for each run, so with nothing queued the plugin gets an
            // empty one and not the previous events.
            lv2_atom_forge_sequence_head(&forge_, &frame, 0);
            for (const Midi& m : midi_) {
                lv2_atom_forge_frame_time(&forge_, m.frame);
                lv2_atom_forge_atom(&forge_, 3, midiEvent);
                // The atom's size is 3, but the forge pads the data to 8 bytes: with the 8-byte
                // time stamp and 8-byte header an event takes 24.
                lv2_atom_forge_write(&forge_, m.bytes.data(), 3);
            }
            lv2_atom_forge_pop(&forge_, &frame);
        } else if (p.kind == Port::Kind::AtomOut) {
            // The capacity the plugin may fill.
            auto* atom = reinterpret_cast<LV2_Atom*>(p.atom.data());
            atom->type = chunk;
            // The size leaves out the atom's own header: 65536 - 8 = 65528. It is set again before
            // each run because the plugin overwrites it with its output.
            atom->size = uint32_t(p.atom.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
        }
    }
    // Cleared after the loop, so that each atom input has received the same events.
    midi_.clear();
    const int64_t start = NowNs();
    lilv_instance_run(instance_, frames);
    const int64_t took = NowNs() - start;
    peak_ = 0.0f;
    for (const Port& p : ports_) {
        if (p.kind == Port::Kind::AudioOut) {
            // Reads just the frames of this run, since the rest of the buffer may hold older
            // samples. Outputs of -0.8 and 0.5 give a peak of 0.8.
            for (uint32_t i = 0; i < frames; ++i)
                peak_ = std::max(peak_, std::fabs(p.audio[i]));
        }
    }
    ServeWorker();
    return took;
}

void BenchHost::ServeWorker() {
    if (!worker_)
        return;
    for (size_t at = 0; at + sizeof(uint32_t) <= work_.size();) {
        uint32_t size = 0;
        // Records are packed without alignment, so the size is copied out. A 12-byte request takes
        // 16 bytes, putting the next record at offset 16.
        std::memcpy(&size, &work_[at], sizeof size);
        worker_->work(lilv_instance_get_handle(instance_), &BenchHost::Respond, this, size,
                      &work_[at + sizeof size]);
        at += sizeof size + size;
    }
    // Emptied before the answers go out, so a request scheduled from work_response() is kept for
    // the next call.
    work_.clear();
    std::vector<std::vector<uint8_t>> responses;
    // The swap leaves responses_ empty and gives the loop a list that later answers cannot change.
    responses.swap(responses_);
    for (const std::vector<uint8_t>& r : responses)
        worker_->work_response(lilv_instance_get_handle(instance_), uint32_t(r.size()), r.data());
    if (worker_->end_run)
        worker_->end_run(lilv_instance_get_handle(instance_));
}

LV2_Worker_Status BenchHost::Schedule(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                      const void* data) {
    auto* self = static_cast<BenchHost*>(handle);
    // Room for the size and the bytes is checked together, so a refused request leaves no partial
    // record: 100 bytes need 104 free.
    if (self->work_.size() + sizeof size + size > self->work_.capacity())
        return LV2_WORKER_ERR_NO_SPACE;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const auto* sizeBytes = reinterpret_cast<const uint8_t*>(&size);
    self->work_.insert(self->work_.end(), sizeBytes, sizeBytes + sizeof size);
    self->work_.insert(self->work_.end(), bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status BenchHost::Respond(LV2_Worker_Respond_Handle handle, uint32_t size,
                                     const void* data) {
    auto* self = static_cast<BenchHost*>(handle);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied because the answer is delivered later, after work() has returned.
    self->responses_.emplace_back(bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
}

void BenchHost::SetPortValue(const char* symbol, void* user, const void* value, uint32_t size,
                             uint32_t type) {
    auto* self = static_cast<BenchHost*>(user);
    // Values that are not a plain float are ignored, and so are symbols that match no control
    // port.
    if (size == sizeof(float) && type == self->urids_.Map(LV2_ATOM__Float))
        self->SetControl(symbol, *static_cast<const float*>(value));
}
