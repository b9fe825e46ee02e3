// The plugin's URIs and the URIDs the host maps them to, looked up once at instantiation.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

constexpr const char* kPluginUri = "urn:brume62:303";
// The plugin's UIs (brume62_ui.so), all one editor: for hosts that drive a window of the UI's
// own through the show and idle interfaces, for hosts that embed an X11 window in theirs,
// and for hosts that know only external UIs.
constexpr const char* kShowUiUri = "urn:brume62:303#ui";
constexpr const char* kX11UiUri = "urn:brume62:303#x11Ui";
constexpr const char* kExternalUiUri = "urn:brume62:303#externalUi";
// The unit's whole record, in its binary form (plugin/UnitRecord.h): the one state property.
constexpr const char* kUnitStateUri = "urn:brume62:303#unit";
// The patch:Parameter (an atom:Path) that loads one 303 of a rack file into the unit.
constexpr const char* kRackFileUri = "urn:brume62:303#rackFile";
// The step the pattern player is at (an atom:Int, -1 stopped), which the unit sends its
// editor for the pattern editor's cursor.
constexpr const char* kPlayStepUri = "urn:brume62:303#playStep";

struct Uris {
    explicit Uris(const LV2_URID_Map& map);

    LV2_URID atomBlank, atomObject, atomSequence, atomChunk, atomPath, atomURID;
    LV2_URID atomFloat, atomDouble, atomInt, atomLong, atomEventTransfer;
    LV2_URID midiEvent;
    LV2_URID timePosition, timeFrame, timeSpeed, timeBar, timeBarBeat, timeBeatsPerBar,
        timeBeatUnit, timeBeatsPerMinute;
    LV2_URID patchSet, patchGet, patchProperty, patchValue;
    LV2_URID unitState, rackFile, playStep;
};
