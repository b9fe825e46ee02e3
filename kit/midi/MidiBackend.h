// Choosing the MIDI service of the master: what --midi asked for ("jack", "alsa", "none"),
// or, left to itself, JACK MIDI when the instance has a JACK client, else the ALSA
// sequencer, else none (ports that open but carry nothing in).
#pragma once

#include "kit/media/JackClient.h"
#include "kit/midi/MidiService.h"

#include <memory>
#include <string_view>

enum class MidiBackendKind { Automatic, Jack, Alsa, None };

// Parses the value of --midi: "auto", "jack", "alsa" or "none". False (and `kind` untouched)
// for anything else.
bool ParseMidiChoice(std::string_view text, MidiBackendKind* kind);

// Opens the service. `jackClient` is the instance's open JACK client (from the audio back
// end), or null. B_NAME_NOT_FOUND when the service asked for is not there; Automatic always
// finds one. *chosen says which.
status_t OpenMidiService(MidiBackendKind kind, JackClient* jackClient,
                         std::unique_ptr<MidiService>* service, MidiBackendKind* chosen);
