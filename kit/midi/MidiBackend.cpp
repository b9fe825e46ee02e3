/*
 * Turns the text of the MIDI option into a backend kind and opens the matching service, trying
 * JACK, then ALSA, then the in-memory one. A kind asked for by name fails when its service cannot
 * be created, while Automatic falls through to the next candidate. The out parameters are written
 * only on success.
 */
#include "kit/midi/MidiBackend.h"

#include "kit/midi/AlsaMidiService.h"
#include "kit/midi/JackMidiService.h"
#include "kit/midi/MemoryMidiService.h"

bool ParseMidiChoice(std::string_view text, MidiBackendKind* kind) {
    const struct {
        std::string_view name;
        MidiBackendKind kind;
    } choices[] = {{"auto", MidiBackendKind::Automatic},
                   {"jack", MidiBackendKind::Jack},
                   {"alsa", MidiBackendKind::Alsa},
                   {"none", MidiBackendKind::None}};
    for (const auto& choice : choices) {
        if (text == choice.name) {
            *kind = choice.kind;
            return true;
        }
    }
    return false;
}

status_t OpenMidiService(MidiBackendKind kind, JackClient* jackClient,
                         std::unique_ptr<MidiService>* service, MidiBackendKind* chosen) {
    status_t result = B_NAME_NOT_FOUND;
    if (kind == MidiBackendKind::Jack || kind == MidiBackendKind::Automatic) {
        // A client that is null or not open counts as no JACK: Automatic goes on to ALSA, an
        // explicit Jack fails.
        if (jackClient != nullptr && jackClient->IsOpen()) {
            if (auto jack = JackMidiService::Create(jackClient, &result)) {
                *service = std::move(jack);
                *chosen = MidiBackendKind::Jack;
                return B_OK;
            }
        }
        if (kind == MidiBackendKind::Jack)
            return B_NAME_NOT_FOUND;
    }
    // None skips both blocks, ends at the memory service and so reports success.
    if (kind == MidiBackendKind::Alsa || kind == MidiBackendKind::Automatic) {
        if (auto alsa = AlsaMidiService::Create(&result)) {
            *service = std::move(alsa);
            *chosen = MidiBackendKind::Alsa;
            return B_OK;
        }
        if (kind == MidiBackendKind::Alsa)
            return B_NAME_NOT_FOUND;
    }
    *service = std::make_unique<MemoryMidiService>();
    *chosen = MidiBackendKind::None;
    return B_OK;
}
