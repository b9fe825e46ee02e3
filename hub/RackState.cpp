/*
 * Builds a rack's built-in state and resets living patterns. The slider, sequence and drum map
 * defaults depend on both bank and slot, while one default extension serves every slot, so the two
 * clears need no index and work on any bank.
 */
#include "hub/RackState.h"

#include "rack/PatternExtension.h"
#include "rack/RackDefaults.h"

void RackBank::ClearSequenceExtensions() {
    for (SequenceExtension& extension : sequenceExtensions)
        extension = DefaultSequenceExtension();
}

void RackBank::ClearDrumMapExtensions() {
    for (DrumMapExtension& extension : drumMapExtensions)
        extension = DefaultDrumMapExtension();
}

RackState RackState::Defaults() {
    RackState state;
    for (int bank = 0; bank < kBankCount; ++bank) {
        RackBank& b = state.banks[bank];
        for (int slot = 0; slot < kSlotCount; ++slot) {
            b.sliders[slot] = DefaultSliderRecord(bank, slot);
            b.sequences[slot] = DefaultSequenceRecordFor(bank, slot);
            b.drumMaps[slot] = DefaultDrumMapRecordFor(bank, slot);
            // Goes through SetSteps, so the header's step count and reference word become 0 too.
            b.songs[slot].Clear();
        }
        b.ClearSequenceExtensions();
        b.ClearDrumMapExtensions();
    }
    state.configs[1] = DefaultConfigRecord();
    state.configs[0] = state.configs[1];
    return state;
}
