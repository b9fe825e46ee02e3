/*
 * Runs an LV2 plugin inside a test through lilv, playing the host's part without audio hardware or
 * threads. The constructor finds the plugin, connects its ports to buffers owned here and
 * activates it; each Run then forges the block's input events, runs the plugin, collects audio and
 * output atoms, and carries out the work the plugin scheduled. Control values live in the port
 * list, and the plugin reads and writes them there directly. Worker, log and state callbacks get
 * the host back through their handle, so everything happens in the caller's thread and in a fixed
 * order.
 */
#include "Lv2TestHost.h"

#include <gtest/gtest.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Size in bytes of one event buffer. It is a multiple of 8 because the buffers are allocated as
// 64-bit words: 65536 / 8 = 8192 words.
constexpr size_t kEventBytes = 65536;

} // namespace

// The bytes must not be empty: WriteEvents takes an event for MIDI by its non-empty bytes, and
// would forge an event without them as something else.
HostEvent HostEvent::Midi(uint32_t frame, std::vector<uint8_t> bytes) {
    HostEvent event;
    event.frame = frame;
    event.midi = std::move(bytes);
    return event;
}

// Sets only the frame. WriteEvents forges a time position for an event that is none of the other
// sorts, and sends just those transport fields the test fills in afterwards.
HostEvent HostEvent::Position(uint32_t frame) {
    HostEvent event;
    event.frame = frame;
    return event;
}

// Becomes a patch:Set of the rackFile property with the path as its value.
HostEvent HostEvent::LoadRackFile(uint32_t frame, std::string path) {
    HostEvent event;
    event.frame = frame;
    event.rackFile = std::move(path);
    return event;
}

// Becomes a patch:Set of the unit property. The form travels as a Chunk with its exact size, so it
// may hold zero bytes.
HostEvent HostEvent::UnitParts(uint32_t frame, std::string form) {
    HostEvent event;
    event.frame = frame;
    event.unitParts = std::move(form);
    return event;
}

// Asks for the unit property with a patch:Get, which carries the property's key but no value.
HostEvent HostEvent::UnitGet(uint32_t frame) {
    HostEvent event;
    event.frame = frame;
    event.unitGet = true;
    return event;
}

// An empty bundle name loads every bundle lilv finds on its search path; otherwise just the one
// named is loaded.
Lv2World::Lv2World(const std::string& bundle) : world_(lilv_world_new()) {
    if (bundle.empty()) {
        lilv_world_load_all(world_);
        return;
    }
    std::string path = bundle;
    // lilv wants a bundle's URI to end in a slash, as file names inside the bundle are resolved
    // against it.
    if (path.back() != '/')
        path += '/';
    LilvNode* uri = lilv_new_file_uri(world_, nullptr, path.c_str());
    lilv_world_load_bundle(world_, uri);
    lilv_node_free(uri);
}

Lv2World::~Lv2World() {
    lilv_world_free(world_);
}

// The result belongs to the world and must not be freed or used after it. It is null when no
// loaded bundle has the plugin.
const LilvPlugin* Lv2World::Plugin(const char* uri) const {
    LilvNode* node = lilv_new_uri(world_, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
    lilv_node_free(node);
    return plugin;
}

// Leaves instance_ null when the plugin is not found or refuses to instantiate. plugin_ is
// borrowed from the world, so the world must outlive the host.
Lv2TestHost::Lv2TestHost(const Lv2World& world, double rate, const char* uri, bool mapUris)
    : world_(world), plugin_(world.Plugin(uri)), rate_(rate) {
    mapFeature_ = {LV2_URID__map, urids_.MapFeature()};
    unmapFeature_ = {LV2_URID__unmap, urids_.UnmapFeature()};
    logFeature_ = {LV2_LOG__log, &log_};
    scheduleFeature_ = {LV2_WORKER__schedule, &schedule_};
    features_ = {&mapFeature_, &unmapFeature_, &logFeature_, &scheduleFeature_, nullptr};
    // Without the URID features a test can see what the plugin does in a host that lacks them. The
    // list still ends with the null that LV2 demands.
    if (!mapUris)
        features_ = {&logFeature_, &scheduleFeature_, nullptr};
    // Reserved up front so that a plugin scheduling work from inside run causes no allocation
    // here; Queue never grows a queue beyond this capacity.
    work_.reserve(kWorkCapacity);
    responses_.reserve(kWorkCapacity);
    if (plugin_ == nullptr)
        return;
    lv2_atom_forge_init(&forge_, urids_.MapFeature());
    LilvWorld* w = world.World();
    LilvNode* audio = lilv_new_uri(w, LV2_CORE__AudioPort);
    LilvNode* control = lilv_new_uri(w, LV2_CORE__ControlPort);
    LilvNode* atom = lilv_new_uri(w, LV2_ATOM__AtomPort);
    LilvNode* input = lilv_new_uri(w, LV2_CORE__InputPort);
    const uint32_t count = lilv_plugin_get_num_ports(plugin_);
    std::vector<float> defaults(count);
    // Fills one default for each port, by index; lilv writes NaN where the plugin declares none,
    // which becomes 0 below.
    lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
    for (uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
        Port p;
        p.symbol = lilv_node_as_string(lilv_port_get_symbol(plugin_, port));
        const bool in = lilv_port_is_a(plugin_, port, input);
        if (lilv_port_is_a(plugin_, port, audio))
            p.kind = Port::Kind::AudioOut;
        else if (lilv_port_is_a(plugin_, port, atom))
            p.kind = in ? Port::Kind::AtomIn : Port::Kind::AtomOut;
        else if (lilv_port_is_a(plugin_, port, control))
            p.kind = in ? Port::Kind::ControlIn : Port::Kind::ControlOut;
        p.value = std::isnan(defaults[i]) ? 0.0f : defaults[i];
        ports_.push_back(p);
    }
    for (LilvNode* node : {audio, control, atom, input})
        lilv_node_free(node);

    instance_ = lilv_plugin_instantiate(plugin_, rate, features_.data());
    if (instance_ == nullptr)
        return;
    audio_[0].assign(kMaxBlock, 0.0f);
    audio_[1].assign(kMaxBlock, 0.0f);
    // The plugin is connected to addresses inside these buffers and inside ports_, so none of them
    // may be resized from here on. That is why ports_ is filled by a loop of its own before this
    // one connects anything.
    eventsIn_.assign(kEventBytes / 8 + 1, 0); // a word more for MisalignEvents
    eventsOut_.assign(kEventBytes / 8, 0);
    int audioIndex = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Port& p = ports_[i];
        switch (p.kind) {
        case Port::Kind::AudioOut:
            // Audio ports take the two buffers in turn: the first gets the left one, the second
            // the right one, a third would share the left again.
            lilv_instance_connect_port(instance_, i, audio_[size_t(audioIndex++ % 2)].data());
            break;
        case Port::Kind::AtomIn:
            lilv_instance_connect_port(instance_, i, eventsIn_.data());
            break;
        case Port::Kind::AtomOut:
            lilv_instance_connect_port(instance_, i, eventsOut_.data());
            break;
        case Port::Kind::ControlIn:
        case Port::Kind::ControlOut:
            lilv_instance_connect_port(instance_, i, &p.value);
            break;
        }
    }
    lilv_instance_activate(instance_);
}

// Start of the input sequence, including the shift of MisalignEvents. Writing and connecting both
// have to go through this address, or the plugin would read from a different place than the host
// writes to.
uint8_t* Lv2TestHost::EventsIn() {
    return reinterpret_cast<uint8_t*>(eventsIn_.data()) + eventsOffset_;
}

// Moves the input sequence 4 bytes on, so that it is aligned for 32-bit fields but not for the
// 64-bit ones. The spare word allocated in the constructor keeps the full kEventBytes within the
// buffer. The ports are connected again because the plugin still holds the old address.
void Lv2TestHost::MisalignEvents() {
    eventsOffset_ = 4;
    for (uint32_t i = 0; i < ports_.size(); ++i)
        if (ports_[i].kind == Port::Kind::AtomIn)
            lilv_instance_connect_port(instance_, i, EventsIn());
}

// Port connections, control values, recorded audio and the frame count all stay as they were.
void Lv2TestHost::Reactivate() {
    lilv_instance_deactivate(instance_);
    lilv_instance_activate(instance_);
}

Lv2TestHost::~Lv2TestHost() {
    // Null when the constructor gave up early. An activated instance has to be deactivated before
    // it is freed.
    if (instance_ != nullptr) {
        lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
}

// Looks for the text within single log calls; a phrase split over two calls is not found.
bool Lv2TestHost::Logged(const std::string& text) const {
    return std::any_of(logLines_.begin(), logLines_.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    });
}

// The value is stored where the plugin's port is connected, so the plugin sees it at the next Run.
// An unknown symbol, or one that is not a control input, fails the test.
void Lv2TestHost::SetControl(const std::string& symbol, float value) {
    for (Port& port : ports_)
        if (port.symbol == symbol && port.kind == Port::Kind::ControlIn) {
            port.value = value;
            return;
        }
    ADD_FAILURE() << "no control input " << symbol;
}

// Reads inputs and outputs alike; an output holds what the plugin last wrote. An unknown symbol
// gives NaN, which compares unequal to everything and so fails an equality check.
float Lv2TestHost::Control(const std::string& symbol) const {
    for (const Port& port : ports_)
        if (port.symbol == symbol)
            return port.value;
    return std::nanf("");
}

float Lv2TestHost::Latency() const {
    return Control("latency");
}

// Plays one block of at most kMaxBlock frames, the length of the audio buffers; a longer request
// is cut to that. Events must come in frame order, as they are forged in the order given.
void Lv2TestHost::Run(uint32_t frames, const std::vector<HostEvent>& events) {
    frames = std::min(frames, kMaxBlock);
    WriteEvents(frames, events);
    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(eventsOut_.data());
    // Before a run an output atom port states its room in the atom's size: 65536 less the 8-byte
    // header, 65528. Type 0 marks the buffer as unwritten, so ReadNotify does not take an earlier
    // block's sequence for a new one.
    out->atom.type = 0;
    out->atom.size = uint32_t(kEventBytes - sizeof(LV2_Atom));
    // The hooks enclose nothing but the plugin's own real-time call, so the host's allocations
    // before and after it fall outside what they watch.
    if (beforeRealTime != nullptr)
        beforeRealTime();
    lilv_instance_run(instance_, frames);
    if (afterRealTime != nullptr)
        afterRealTime();
    left_.insert(left_.end(), audio_[0].begin(), audio_[0].begin() + frames);
    right_.insert(right_.end(), audio_[1].begin(), audio_[1].begin() + frames);
    // Has to come before frames_ moves on, because event times are counted from the block's start:
    // frame 10 of a block starting at 512 is recorded as 522.
    ReadNotify();
    frames_ += frames;
    // Work runs between blocks, so its results are in the plugin before the next Run begins.
    DoWork();
}

// Goes round the list of lengths until total is used up, cutting the last block to fit: 1000
// frames with {256, 100} run as 256, 100, 256, 100, 256, 32. The list must have at least one
// entry, as its size is the divisor.
void Lv2TestHost::RunBlocks(uint64_t total, const std::vector<uint32_t>& lengths) {
    for (size_t i = 0; total > 0; ++i) {
        const uint32_t n = uint32_t(std::min<uint64_t>(lengths[i % lengths.size()], total));
        Run(n);
        total -= n;
    }
}

// Left sample first, then right, scaled so that 0.5 becomes 16384. Starting at or past the end of
// the recording gives an empty result.
std::vector<int16_t> Lv2TestHost::Interleaved16(size_t fromFrame) const {
    std::vector<int16_t> samples;
    for (size_t i = fromFrame; i < left_.size(); ++i) {
        samples.push_back(int16_t(std::lround(left_[i] * 32768.0f)));
        samples.push_back(int16_t(std::lround(right_[i] * 32768.0f)));
    }
    return samples;
}

void Lv2TestHost::WriteEvents(uint32_t frames, const std::vector<HostEvent>& events) {
    lv2_atom_forge_set_buffer(&forge_, EventsIn(), kEventBytes);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge_, &sequence, 0);
    // Queued atoms go first, at frame 0, which keeps the sequence in time order. They already
    // contain their own header, so they are written whole behind the time stamp, and each is sent
    // once.
    for (const std::vector<uint8_t>& atom : queuedAtoms_) {
        lv2_atom_forge_frame_time(&forge_, 0);
        lv2_atom_forge_write(&forge_, atom.data(), uint32_t(atom.size()));
    }
    queuedAtoms_.clear();
    for (const HostEvent& event : events) {
        // An event past the block's end is moved to its last frame: frame 100 in a block of 64
        // goes at 63.
        lv2_atom_forge_frame_time(&forge_, std::min(event.frame, frames - 1));
        if (!event.midi.empty()) {
            // The header is written with the size of the body, then the body itself;
            // lv2_atom_forge_write adds the padding to 8 bytes that the next event's position
            // relies on.
            lv2_atom_forge_atom(&forge_, uint32_t(event.midi.size()), Map(LV2_MIDI__MidiEvent));
            lv2_atom_forge_write(&forge_, event.midi.data(), uint32_t(event.midi.size()));
            continue;
        }
        LV2_Atom_Forge_Frame object;
        // Tests whether a form is present, not whether it has content, so an empty form is still
        // sent as a Set with an empty Chunk.
        if (event.unitParts || event.unitGet) {
            lv2_atom_forge_object(&forge_, &object, 0,
                                  Map(event.unitGet ? LV2_PATCH__Get : LV2_PATCH__Set));
            lv2_atom_forge_key(&forge_, Map(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge_, Map("urn:brume62:303#unit"));
            if (event.unitParts) {
                lv2_atom_forge_key(&forge_, Map(LV2_PATCH__value));
                lv2_atom_forge_atom(&forge_, uint32_t(event.unitParts->size()),
                                    Map(LV2_ATOM__Chunk));
                lv2_atom_forge_write(&forge_, event.unitParts->data(),
                                     uint32_t(event.unitParts->size()));
            }
            lv2_atom_forge_pop(&forge_, &object);
            continue;
        }
        if (event.rackFile || event.patchGet) {
            lv2_atom_forge_object(&forge_, &object, 0,
                                  Map(event.patchGet ? LV2_PATCH__Get : LV2_PATCH__Set));
            lv2_atom_forge_key(&forge_, Map(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge_, Map("urn:brume62:303#rackFile"));
            if (event.rackFile) {
                lv2_atom_forge_key(&forge_, Map(LV2_PATCH__value));
                lv2_atom_forge_path(&forge_, event.rackFile->c_str(),
                                    uint32_t(event.rackFile->size()));
            }
            lv2_atom_forge_pop(&forge_, &object);
            continue;
        }
        lv2_atom_forge_object(&forge_, &object, 0, Map(LV2_TIME__Position));
        // A field the test left unset is omitted from the object instead of being sent as 0, so
        // the plugin can be given partial positions. Frame and whole bars go as Long, the others
        // as Float.
        auto put = [&](const std::optional<double>& value, const char* key, bool whole) {
            if (!value)
                return;
            lv2_atom_forge_key(&forge_, Map(key));
            if (whole)
                lv2_atom_forge_long(&forge_, int64_t(*value));
            else
                lv2_atom_forge_float(&forge_, float(*value));
        };
        put(event.frameOfTransport, LV2_TIME__frame, true);
        put(event.speed, LV2_TIME__speed, false);
        // A bar that is not a whole number goes as a double, so a test can send nonsense.
        if (event.bar && *event.bar == std::floor(*event.bar))
            put(event.bar, LV2_TIME__bar, true);
        else if (event.bar) {
            lv2_atom_forge_key(&forge_, Map(LV2_TIME__bar));
            lv2_atom_forge_double(&forge_, *event.bar);
        }
        put(event.barBeat, LV2_TIME__barBeat, false);
        put(event.beatsPerBar, LV2_TIME__beatsPerBar, false);
        put(event.tempo, LV2_TIME__beatsPerMinute, false);
        lv2_atom_forge_pop(&forge_, &object);
    }
    // Closes the sequence only after its last event; until then the forge adds what is written to
    // the sequence's size.
    lv2_atom_forge_pop(&forge_, &sequence);
}

// Sorts the block's output into what the tests ask about. Everything is copied, since the next Run
// overwrites the buffer.
void Lv2TestHost::ReadNotify() {
    lastNotify_.clear();
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(eventsOut_.data());
    // Still 0 if the plugin wrote no sequence in this block; lastNotify_ then stays empty.
    if (sequence->atom.type != Map(LV2_ATOM__Sequence))
        return;
    LV2_ATOM_SEQUENCE_FOREACH(sequence, ev) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&ev->body);
        // Kept whole, header and body, which is also the form QueueAtom takes.
        lastNotify_.emplace_back(bytes, bytes + sizeof(LV2_Atom) + ev->body.size);
        if (ev->body.type == Map(LV2_MIDI__MidiEvent) && ev->body.size == 3) {
            SentMidi sent{frames_ + uint64_t(ev->time.frames), {}};
            std::memcpy(sent.bytes.data(), LV2_ATOM_BODY_CONST(&ev->body), 3);
            sentMidi_.push_back(sent);
        } else if (ev->body.type == Map(LV2_ATOM__Object)) {
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            // Leaves a pointer null where the object lacks the key, hence the null checks that
            // follow.
            lv2_atom_object_get(object, Map(LV2_PATCH__property), &property, Map(LV2_PATCH__value),
                                &value, 0);
            if (object->body.otype == Map(LV2_PATCH__Set) && value != nullptr &&
                value->type == Map(LV2_ATOM__Path))
                announcedPaths_.push_back(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)));
            // Needs a property given as a URID, which the path list above does not. A Set of a
            // path that names its property is therefore recorded in both lists.
            if (object->body.otype == Map(LV2_PATCH__Set) && value != nullptr &&
                property != nullptr && property->type == Map(LV2_ATOM__URID)) {
                const auto* body = static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(value));
                sentPatches_.push_back(
                    SentPatch{frames_ + uint64_t(ev->time.frames),
                              reinterpret_cast<const LV2_Atom_URID*>(property)->body, value->type,
                              std::vector<uint8_t>(body, body + value->size)});
            }
        }
    }
}

void Lv2TestHost::DoWork() {
    const auto* iface = static_cast<const LV2_Worker_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
    // A response may make the plugin schedule more work, so this goes on until a round leaves the
    // queue empty.
    while (!work_.empty()) {
        std::vector<WorkItem> work;
        // The items are taken out before any is handled, because the plugin can add to work_
        // meanwhile and would disturb the loop. The swap leaves work_ without its reserved memory,
        // which is reserved again before the plugin can schedule from a real-time call.
        work.swap(work_);
        work_.reserve(kWorkCapacity);
        for (const WorkItem& item : work)
            iface->work(lilv_instance_get_handle(instance_), Respond, this, item.size,
                        item.data.data());
        std::vector<WorkItem> responses;
        responses.swap(responses_);
        responses_.reserve(kWorkCapacity);
        for (const WorkItem& item : responses) {
            // work_response belongs to the real-time side and gets the same hooks as run; work
            // itself does not.
            if (beforeRealTime != nullptr)
                beforeRealTime();
            iface->work_response(lilv_instance_get_handle(instance_), item.size, item.data.data());
            if (afterRealTime != nullptr)
                afterRealTime();
        }
    }
}

// Control inputs are collected through PortValue, the rest comes from the plugin's own save. The
// caller frees the state with lilv_state_free.
LilvState* Lv2TestHost::SaveState() {
    return lilv_state_new_from_instance(plugin_, instance_, urids_.MapFeature(), nullptr, nullptr,
                                        nullptr, nullptr, PortValue, this,
                                        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features_.data());
}

// Port values come back through SetPortValue into the connected ports, so no connecting is needed
// afterwards.
void Lv2TestHost::RestoreState(const LilvState* state) {
    lilv_state_restore(state, instance_, SetPortValue, this, 0, features_.data());
}

// A preset's data usually sits in a file of its own that the bundle only refers to, so it is
// loaded into the world before the state is built from it. The caller owns the result.
LilvState* Lv2TestHost::Preset(const char* uri) {
    LilvNode* node = lilv_new_uri(world_.World(), uri);
    lilv_world_load_resource(world_.World(), node);
    LilvState* state = lilv_state_new_from_world(world_.World(), urids_.MapFeature(), node);
    lilv_node_free(node);
    return state;
}

// Calls the plugin's save directly with a store function that keeps the one property asked for,
// byte for byte. If the plugin does not store that key, the result is empty and the type 0. The
// type pointer may be null.
std::string Lv2TestHost::SavedProperty(const char* key, LV2_URID* type) {
    struct Capture {
        LV2_URID key;
        std::string bytes;
        LV2_URID type = 0;
    } capture{Map(key), {}, 0};
    const auto store = [](LV2_State_Handle handle, uint32_t k, const void* value, size_t size,
                          uint32_t t, uint32_t) -> LV2_State_Status {
        auto* c = static_cast<Capture*>(handle);
        if (k == c->key) {
            c->bytes.assign(static_cast<const char*>(value), size);
            c->type = t;
        }
        // Success for the other keys too, so that the plugin does not break off its save before
        // reaching the wanted one.
        return LV2_STATE_SUCCESS;
    };
    const auto* iface = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
    iface->save(lilv_instance_get_handle(instance_), store, &capture, LV2_STATE_IS_POD,
                features_.data());
    if (type != nullptr)
        *type = capture.type;
    return capture.bytes;
}

// An unknown symbol fails the test, but the 0 returned is itself a valid index, so the caller
// carries on with the first port.
uint32_t Lv2TestHost::PortIndex(const std::string& symbol) const {
    for (uint32_t i = 0; i < ports_.size(); ++i)
        if (ports_[i].symbol == symbol)
            return i;
    ADD_FAILURE() << "no port " << symbol;
    return 0;
}

bool Lv2TestHost::IsControl(uint32_t index) const {
    return index < ports_.size() && (ports_[index].kind == Port::Kind::ControlIn ||
                                     ports_[index].kind == Port::Kind::ControlOut);
}

// Does nothing for an index out of range or a port that is not a control input, where SetControl
// would fail the test.
void Lv2TestHost::SetControlAt(uint32_t index, float value) {
    if (index < ports_.size() && ports_[index].kind == Port::Kind::ControlIn)
        ports_[index].value = value;
}

// Copies the atom for the next Run. The size must count the atom's header as well as its body, as
// no header is added when it is written.
void Lv2TestHost::QueueAtom(const void* atom, uint32_t size) {
    const auto* bytes = static_cast<const uint8_t*>(atom);
    queuedAtoms_.emplace_back(bytes, bytes + size);
}

LV2_URID Lv2TestHost::Map(const char* uri) {
    return urids_.Map(uri);
}

int Lv2TestHost::LogPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = LogVprintf(handle, type, format, args);
    va_end(args);
    return n;
}

// Each call makes one entry, cut to 2047 characters; the return value is still the full length, as
// vsnprintf counts it.
int Lv2TestHost::LogVprintf(LV2_Log_Handle handle, LV2_URID, const char* format, va_list args) {
    char text[2048];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    static_cast<Lv2TestHost*>(handle)->logLines_.push_back(text);
    return n;
}

namespace {

// Refuses when the queue is full or the data exceeds an item's fixed array. Staying within the
// reserved capacity means that adding an item allocates nothing.
LV2_Worker_Status Queue(std::vector<Lv2TestHost::WorkItem>& queue, size_t capacity, uint32_t size,
                        const void* data) {
    if (queue.size() == capacity || size > Lv2TestHost::WorkItem{}.data.size())
        return LV2_WORKER_ERR_NO_SPACE;
    queue.emplace_back();
    queue.back().size = size;
    std::memcpy(queue.back().data.data(), data, size);
    return LV2_WORKER_SUCCESS;
}

} // namespace

// Called by the plugin from run or work_response; the data is copied, and DoWork handles it after
// the block.
LV2_Worker_Status Lv2TestHost::Schedule(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                        const void* data) {
    auto* host = static_cast<Lv2TestHost*>(handle);
    return Queue(host->work_, kWorkCapacity, size, data);
}

// Called by the plugin from within work, with the handle DoWork passed in; the answer waits until
// the whole round of work is done.
LV2_Worker_Status Lv2TestHost::Respond(LV2_Worker_Respond_Handle handle, uint32_t size,
                                       const void* data) {
    auto* host = static_cast<Lv2TestHost*>(handle);
    return Queue(host->responses_, kWorkCapacity, size, data);
}

// Gives lilv a pointer straight into the port, and null with size 0 for anything but a control
// input, so outputs are not saved.
const void* Lv2TestHost::PortValue(const char* symbol, void* user, uint32_t* size, uint32_t* type) {
    auto* host = static_cast<Lv2TestHost*>(user);
    for (Port& port : host->ports_)
        if (port.symbol == symbol && port.kind == Port::Kind::ControlIn) {
            *size = sizeof(float);
            *type = host->Map(LV2_ATOM__Float);
            return &port.value;
        }
    *size = 0;
    *type = 0;
    return nullptr;
}

// Accepts nothing but a Float of 4 bytes; values of other types, unknown symbols and outputs are
// passed over silently.
void Lv2TestHost::SetPortValue(const char* symbol, void* user, const void* value, uint32_t size,
                               uint32_t type) {
    auto* host = static_cast<Lv2TestHost*>(user);
    if (size != sizeof(float) || type != host->Map(LV2_ATOM__Float))
        return;
    for (Port& port : host->ports_)
        if (port.symbol == symbol && port.kind == Port::Kind::ControlIn)
            std::memcpy(&port.value, value, sizeof(float));
}
