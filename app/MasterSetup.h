// The master's part of a rack, made the same way by the live rack (TB303App) and the offline
// one (RenderRack): the hub "MyMess" with the master's own 303 as its slot 0, every 303's
// control tied to the hub and the MIDI note output, and the request by which a further 303
// joins.
#pragma once

#include "app/SynthControl.h"
#include "hub/MessHandler.h"
#include "kit/app/Message.h"
#include "kit/app/Messenger.h"

// The hub, not running yet: the live rack runs it on a thread of its own once the windows are
// built, the offline rack on its hand-pumped loop. Null when it cannot start (its save
// directory cannot be made); the caller decides what that means.
MessHandler* MakeMasterHub(const MessHandler::Setup& setup);

// Ties 303 `control` to the hub and the MIDI note output (an empty messenger: none). The
// master's own 303 is the one that answers 'sett' at start.
void ConnectControl(SynthControl& control, const BMessenger& hub, const BMessenger& midiOut,
                    bool master);

// 'reqw': 303 `index`, whose application looper is `appLooper`, asks to join the rack.
BMessage JoinRequest(int32_t index, const BMessenger& appLooper);
