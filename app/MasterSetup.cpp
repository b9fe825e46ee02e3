/*
 * Creates the hub of a rack, gives a 303's control its connections and composes the message with
 * which a further 303 asks to join.
 */
#include "app/MasterSetup.h"

#include "rack/MessageCodes.h"

MessHandler* MakeMasterHub(const MessHandler::Setup& setup) {
    auto* hub = new MessHandler("MyMess", 120, setup);
    if (hub->InitCheck() != B_OK) {
        // Never run: its looper is deleted as any other object.
        delete hub;
        // Null is all the caller learns; the status from InitCheck is not passed on.
        return nullptr;
    }
    return hub;
}

void ConnectControl(SynthControl& control, const BMessenger& hub, const BMessenger& midiOut,
                    bool master) {
    control.SetHub(hub);
    control.SetMidiOut(midiOut);
    control.SetMaster(master);
}

BMessage JoinRequest(int32_t index, const BMessenger& appLooper) {
    BMessage request(msg::reqw);
    request.AddInt32(field::which303, index);
    request.AddMessenger(field::mainAppLoop, appLooper);
    return request;
}
