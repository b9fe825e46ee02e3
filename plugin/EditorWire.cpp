/*
 * Builds and reads the frames between the UI and the editor, and holds the two URID maps that go
 * with them. Each frame starts with its kind as a 32-bit word; ReadEditorFrame checks every length
 * through FrameReader and refuses a frame with bytes left over. RecordingUris collects pairs while
 * the UI maps its URIs, HelloFrame carries them across, and RelayedUris answers from them on the
 * other side.
 */
#include "plugin/EditorWire.h"

#include <algorithm>
#include <cstring>

namespace {

// Longest URI and title a Hello may carry, and most URIs.
constexpr uint32_t kMaxText = 4096;
constexpr uint32_t kMaxUris = 256;

// Words go out in the machine's own byte order, which serves because both ends run on the same
// machine.
void PutWord(std::string& bytes, uint32_t word) {
    bytes.append(reinterpret_cast<const char*>(&word), sizeof word);
}

// A length word, then the bytes without a terminator: "abc" takes 7 bytes. Longer text is cut at
// kMaxText, since FrameReader::Text would refuse it and the whole frame with it.
void PutText(std::string& bytes, const std::string& text) {
    const uint32_t length = uint32_t(std::min<size_t>(text.size(), kMaxText));
    PutWord(bytes, length);
    bytes.append(text.data(), length);
}

std::string Header(EditorFrame kind) {
    std::string bytes;
    PutWord(bytes, uint32_t(kind));
    return bytes;
}

// Reads forward through a frame, checking each length before it is used.
class FrameReader {
public:
    FrameReader(const void* bytes, size_t size)
        : p_(static_cast<const uint8_t*>(bytes)), size_(size) {}
    bool Word(uint32_t& word) {
        // at_ never passes size_, so the subtraction cannot wrap around.
        if (size_ - at_ < sizeof word)
            return false;
        std::memcpy(&word, p_ + at_, sizeof word);
        at_ += sizeof word;
        return true;
    }
    bool Text(std::string& text) {
        uint32_t length = 0;
        if (!Word(length) || length > kMaxText || size_ - at_ < length)
            return false;
        text.assign(reinterpret_cast<const char*>(p_ + at_), length);
        at_ += length;
        return true;
    }
    const uint8_t* Here() const { return p_ + at_; }
    size_t Left() const { return size_ - at_; }

private:
    const uint8_t* p_;
    size_t size_;
    size_t at_ = 0;
};

} // namespace

// Count, pairs, title: one URI of 10 bytes and a title of 11 make 4 + 4 + 18 + 15 = 41 bytes.
std::string HelloFrame(const std::vector<std::pair<LV2_URID, std::string>>& uris,
                       const std::string& title) {
    std::string bytes = Header(EditorFrame::Hello);
    PutWord(bytes, uint32_t(uris.size()));
    for (const auto& [urid, uri] : uris) {
        PutWord(bytes, urid);
        PutText(bytes, uri);
    }
    PutText(bytes, title);
    return bytes;
}

std::string ControlFrame(uint32_t port, float value) {
    std::string bytes = Header(EditorFrame::Control);
    PutWord(bytes, port);
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    return bytes;
}

std::string AtomFrame(uint32_t port, const LV2_Atom& atom) {
    std::string bytes = Header(EditorFrame::Atom);
    PutWord(bytes, port);
    bytes.append(reinterpret_cast<const char*>(&atom), sizeof atom + atom.size);
    return bytes;
}

std::string SignalFrame(EditorFrame kind) {
    return Header(kind);
}

std::string EmbedFrame(uint64_t parent) {
    std::string bytes = Header(EditorFrame::Embed);
    bytes.append(reinterpret_cast<const char*>(&parent), sizeof parent);
    return bytes;
}

std::string EmbeddedFrame(uint64_t window, uint32_t width, uint32_t height) {
    std::string bytes = Header(EditorFrame::Embedded);
    bytes.append(reinterpret_cast<const char*>(&window), sizeof window);
    PutWord(bytes, width);
    PutWord(bytes, height);
    return bytes;
}

bool ReadEditorFrame(const void* bytes, size_t size, EditorMessage& message) {
    if (bytes == nullptr || size > kMaxEditorFrame)
        return false;
    FrameReader in(bytes, size);
    uint32_t kind = 0;
    if (!in.Word(kind))
        return false;
    // Clears what an earlier frame left in `message`. After a false return it may be partly filled
    // and is not to be used.
    message = EditorMessage{};
    // Any number can be held by the enum; an unknown one matches no case and reaches the last
    // return.
    message.kind = EditorFrame(kind);
    switch (message.kind) {
    case EditorFrame::Hello: {
        uint32_t count = 0;
        if (!in.Word(count) || count > kMaxUris)
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t urid = 0;
            std::string uri;
            if (!in.Word(urid) || !in.Text(uri))
                return false;
            message.uris.emplace_back(urid, std::move(uri));
        }
        return in.Text(message.title) && in.Left() == 0;
    }
    case EditorFrame::Control: {
        uint32_t value = 0;
        if (!in.Word(message.port) || !in.Word(value) || in.Left() != 0)
            return false;
        std::memcpy(&message.value, &value, sizeof value);
        return true;
    }
    case EditorFrame::Atom: {
        if (!in.Word(message.port) || in.Left() < sizeof(LV2_Atom))
            return false;
        const auto* atom = reinterpret_cast<const LV2_Atom*>(in.Here());
        // The test above makes sure the subtraction does not wrap. A frame of 40 bytes has 32 left
        // after kind and port, so the atom must state a body of exactly 24.
        if (atom->size != in.Left() - sizeof(LV2_Atom))
            return false;
        message.atom = atom;
        return true;
    }
    case EditorFrame::Embed:
    case EditorFrame::Embedded: {
        uint32_t low = 0, high = 0;
        if (!in.Word(low) || !in.Word(high))
            return false;
        // The id was written as eight bytes in one piece; on a little-endian machine its low half
        // comes first, so words 2 and 1 give 0x100000002. Without the cast, the shift by 32 would
        // be undefined.
        message.window = uint64_t(high) << 32 | low;
        // Embedded carries two words more than Embed: 20 bytes against 12.
        if (message.kind == EditorFrame::Embedded &&
            (!in.Word(message.width) || !in.Word(message.height)))
            return false;
        return in.Left() == 0;
    }
    case EditorFrame::Show:
    case EditorFrame::Hide:
    case EditorFrame::Closed:
    case EditorFrame::Drawn:
        return in.Left() == 0;
    }
    return false;
}

RelayedUris::RelayedUris(std::vector<std::pair<LV2_URID, std::string>> uris)
    : uris_(std::move(uris)) {}

// `handle` is the object itself, as map_ was given it, which is why the class cannot be copied.
// The first match wins.
LV2_URID RelayedUris::MapUri(LV2_URID_Map_Handle handle, const char* uri) {
    for (const auto& [urid, name] : static_cast<RelayedUris*>(handle)->uris_)
        if (name == uri)
            return urid;
    return 0;
}

LV2_URID RecordingUris::MapUri(LV2_URID_Map_Handle handle, const char* uri) {
    auto* self = static_cast<RecordingUris*>(handle);
    const LV2_URID urid = self->host_.map(self->host_.handle, uri);
    // Each call adds a pair, also for a URI mapped before.
    self->pairs_.emplace_back(urid, uri);
    return urid;
}
