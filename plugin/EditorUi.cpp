/*
 * Relays between the host's calls and the editor process. What the host brings in through
 * PortEvent, Show and Hide becomes frames that SendToEditor queues in outbox_ and Flush sends as
 * far as the socket takes them. The other way, Idle and Embed call Receive, which decodes each
 * waiting frame and lets Take write to the host's ports or change the window's state. A broken
 * socket leads to EditorLost, which empties the queue and reports a shown window as closed. The
 * last control values are kept here, so that StartEditor can bring a new editor up to date.
 */
#include "plugin/EditorUi.h"

#include <lv2/atom/util.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace {

// An editor that takes no frames for this long a queue is stuck: it is ended.
constexpr size_t kMostQueued = size_t(8) << 20;

} // namespace

std::unique_ptr<EditorUi> EditorUi::Create(const Host& host) {
    if (host.map == nullptr || host.write == nullptr) {
        HostLog(host.log, host.map)
            .Error("the host gives the editor no %s: it cannot open",
                   host.map == nullptr ? "URID map" : "write function");
        return nullptr;
    }
    return std::unique_ptr<EditorUi>(new EditorUi(host));
}

// uris_ maps through recording_, which notes the pairs that StartEditor later puts into the Hello,
// so recording_ must stay declared before uris_. Create has checked host.map before it is
// dereferenced here.
EditorUi::EditorUi(const Host& host)
    : host_(host), log_(host.log, host.map), recording_(*host.map), uris_(recording_.Map()),
      echo_(kPortCount) {}

EditorUi::~EditorUi() {
    process_.Stop();
}

void EditorUi::PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    if (buffer == nullptr || port >= kPortCount)
        return;
    if (format == 0 && size == sizeof(float)) {
        float value = 0.0f;
        std::memcpy(&value, buffer, sizeof value);
        // Take notes in echo_ what it writes to the host; when the host hands such a value back,
        // it stops here instead of returning to the editor.
        if (echo_.IsEcho(port, value))
            return;
        // Kept even while no editor runs: StartEditor sends the known values to the next one.
        controls_[port] = value;
        known_[port] = true;
        if (process_.Running())
            SendToEditor(ControlFrame(port, value));
        return;
    }
    if (format != uris_.atomEventTransfer || size < sizeof(LV2_Atom))
        return;
    const auto& atom = *static_cast<const LV2_Atom*>(buffer);
    // The atom's own size must fit in what the host passed: a body of 24 bytes needs a buffer of
    // at least 32, header included. AtomFrame copies that many bytes unchecked.
    if (sizeof atom + atom.size <= size && process_.Running() && ForEditor(atom))
        SendToEditor(AtomFrame(port, atom));
}

bool EditorUi::ForEditor(const LV2_Atom& atom) const {
    if (atom.type != uris_.atomObject && atom.type != uris_.atomBlank)
        return false; // the unit's MIDI
    const auto& object = reinterpret_cast<const LV2_Atom_Object&>(atom);
    if (object.body.otype != uris_.patchSet)
        return false;
    const LV2_Atom* property = nullptr;
    lv2_atom_object_get(&object, uris_.patchProperty, &property, 0);
    if (property == nullptr || property->type != uris_.atomURID)
        return false;
    const LV2_URID key = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
    // The play step only moves a cursor nobody sees while the window is hidden.
    return key == uris_.unitState || (key == uris_.playStep && shown_);
}

int EditorUi::Show() {
    closed_ = false;
    // Set before the start, so that an editor lost during its first sends counts as a closed
    // window and the next Idle reports it.
    shown_ = true;
    if (!process_.Running() && !StartEditor()) {
        shown_ = false;
        return 1;
    }
    SendToEditor(SignalFrame(EditorFrame::Show));
    return 0;
}

int EditorUi::Hide() {
    shown_ = false;
    if (process_.Running())
        SendToEditor(SignalFrame(EditorFrame::Hide));
    return 0;
}

int EditorUi::Idle() {
    if (process_.Running()) {
        // Frames left over from a full socket get another try here. Receive comes before the test
        // of tellClosed_, so a Closed frame read now is told in this same call.
        Flush();
        Receive();
    }
    if (tellClosed_) {
        tellClosed_ = false;
        if (host_.closed) {
            // The host may end the UI from its call: nothing of it is touched afterwards.
            const std::function<void()> closed = host_.closed;
            closed();
            return 1;
        }
    }
    return closed_ ? 1 : 0;
}

uint64_t EditorUi::Embed(uint64_t parent, uint32_t& width, uint32_t& height,
                         std::chrono::milliseconds limit) {
    if (!process_.Running() && !StartEditor())
        return 0;
    shown_ = true;
    // Forgets the window of an earlier Embed, which would otherwise end the loop at once.
    embedded_ = 0;
    SendToEditor(EmbedFrame(parent));
    const auto end = std::chrono::steady_clock::now() + limit;
    while (embedded_ == 0 && process_.Running() && std::chrono::steady_clock::now() < end) {
        pollfd ready{process_.Socket(), POLLIN, 0};
        // Wakes after 50 ms even without input, so that Flush can retry queued frames. The limit
        // is tested only between rounds: with 120 ms, a silent editor is waited for about 150.
        poll(&ready, 1, 50);
        Flush();
        Receive();
    }
    if (embedded_ == 0) {
        log_.Error("the editor's window did not come into the host's window");
        return 0;
    }
    width = embeddedWidth_;
    height = embeddedHeight_;
    return embedded_;
}

bool EditorUi::StartEditor() {
    const std::string program = EditorProcess::ProgramForBundle(host_.bundlePath);
    std::string error;
    if (!process_.Start(program, error)) {
        log_.Error("the editor cannot open: %s", error.c_str());
        return false;
    }
    log_.Note("the editor runs as process %d", int(process_.Pid()));
    // Frames meant for an earlier process must not come before the Hello, which has to be first
    // because it carries the URIDs for the atoms that follow.
    outbox_.clear();
    outboxBytes_ = 0;
    SendToEditor(HelloFrame(recording_.Pairs(), host_.title));
    for (uint32_t port = 0; port < kPortCount; ++port)
        if (known_[port])
            SendToEditor(ControlFrame(port, controls_[port]));
    return true;
}

void EditorUi::SendToEditor(std::string frame) {
    outboxBytes_ += frame.size();
    outbox_.push_back(std::move(frame));
    Flush();
}

void EditorUi::Flush() {
    while (!outbox_.empty() && process_.Running()) {
        const std::string& frame = outbox_.front();
        // The socket keeps each frame whole, so a send takes all of it or fails. MSG_NOSIGNAL
        // turns a closed peer into an error instead of a SIGPIPE in the host's process.
        if (send(process_.Socket(), frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Judged only when the socket is full. With control frames of 12 bytes, the queue
                // passes its 8388608 bytes at the 699051st.
                if (outboxBytes_ > kMostQueued) {
                    log_.Error("the editor (process %d) takes nothing: it is ended",
                               int(process_.Pid()));
                    EditorLost(true);
                }
                // EditorLost has cleared the queue, and `frame` referred into it.
                return;
            }
            if (errno == EINTR)
                continue;
            EditorLost(false);
            return;
        }
        // Counted before pop_front, which destroys the string `frame` refers to.
        outboxBytes_ -= frame.size();
        outbox_.pop_front();
    }
}

void EditorUi::Receive() {
    // Atoms are read in place: the buffer is aligned for them.
    alignas(8) static thread_local uint8_t buffer[kMaxEditorFrame];
    while (process_.Running()) {
        const ssize_t got = recv(process_.Socket(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Zero means that the editor's end is closed.
        if (got <= 0) {
            EditorLost(false);
            return;
        }
        // message.atom points into `buffer`, so Take has to finish with it before the next recv
        // overwrites it. A frame that cannot be decoded is skipped and reading goes on.
        EditorMessage message;
        if (ReadEditorFrame(buffer, size_t(got), message))
            Take(message);
    }
}

void EditorUi::Take(const EditorMessage& message) {
    switch (message.kind) {
    case EditorFrame::Control:
        if (message.port < kPortTransport || message.port >= kPortCount)
            return;
        controls_[message.port] = message.value;
        known_[message.port] = true;
        // Noted before the write, in case the host calls PortEvent from inside it.
        echo_.Wrote(message.port, message.value);
        host_.write(host_.controller, message.port, sizeof(float), 0, &message.value);
        return;
    case EditorFrame::Atom:
        if (message.port != kPortEvents)
            return;
        host_.write(host_.controller, message.port, uint32_t(sizeof(LV2_Atom) + message.atom->size),
                    uris_.atomEventTransfer, message.atom);
        return;
    case EditorFrame::Closed:
        Closed();
        return;
    case EditorFrame::Drawn:
        log_.Trace("the editor's window is drawn");
        return;
    case EditorFrame::Embedded:
        embedded_ = message.window;
        embeddedWidth_ = message.width;
        embeddedHeight_ = message.height;
        return;
    case EditorFrame::Hello:
    case EditorFrame::Show:
    case EditorFrame::Hide:
    case EditorFrame::Embed:
        return; // the UI's own frames
    }
}

void EditorUi::Closed() {
    // Only a window that was shown is told to the host, and a notice still due stays due. If the
    // user closes the window and the editor then dies before the next Idle, the host hears of it
    // once.
    tellClosed_ = tellClosed_ || shown_;
    shown_ = false;
    closed_ = true;
}

void EditorUi::EditorLost(bool expected) {
    // Read first, since Stop and Lost both reset the pid. `expected` means that Flush gave the
    // editor up and has logged it already; it is then killed without grace and without a second
    // line.
    const int pid = int(process_.Pid());
    std::string how;
    if (expected)
        process_.Stop(std::chrono::milliseconds(0));
    else
        process_.Lost(how);
    outbox_.clear();
    outboxBytes_ = 0;
    if (!expected)
        log_.Warning("the editor (process %d) %s; the unit plays on, and the editor opens "
                     "anew when shown",
                     pid, how.c_str());
    if (shown_)
        Closed();
}
