// Every message code and field name that the parts of the rack exchange. The receiving
// handler decides what a message does; this header only fixes the names and types.
#pragma once

#include "kit/app/FourCC.h"

#include <cstdint>

namespace msg {

// Platform codes the rack uses.
constexpr uint32_t QuitRequested = FourCC("_QRQ");  // Quit menu -> application -> hub -> slaves
constexpr uint32_t AboutRequested = FourCC("_ABR"); // File menu, start-up -> application
// A drop of files -> instance, which passes it to the hub as 'lodg'.
constexpr uint32_t SimpleData = FourCC("DATA");
// A save panel that has no message of its own -> instance, passed to the hub as 'stog'.
constexpr uint32_t SaveRequested = FourCC("SAVE");
constexpr uint32_t NoReply = FourCC("NONE"); // kit -> a waiting sender: nobody answered

// The reply to 'reqw' and 'reqc' that admits an instance; any other reply is refused. The
// master application sends it to the joining slave with the hub and note-output messengers.
constexpr uint32_t Handshake = FourCC("b62h");

// Instances, hub, panel and windows.
// A slave asks to join: slave -> master application, which answers with a 'Handshake' and
// passes the request to the hub; hub -> panel (a new row) and mix window (a new strip).
constexpr uint32_t reqw = FourCC("reqw");
// Not sent; the application would answer it with a 'Handshake' holding the hub's messenger.
constexpr uint32_t reqc = FourCC("reqc");
// Select a 303: panel row buttons and F-keys, MIDI program change -> hub. Report records:
// hub -> instance, which answers with 'disp'; the master also posts one to itself at start.
constexpr uint32_t sett = FourCC("sett");
// Copy records between banks and 303s: bank window widgets and Config button, MIDI program
// change, song playback (engine, with "auto") -> hub. Hub -> instance: records to apply.
// A bank widget dropped on the song editor: take that song's steps.
constexpr uint32_t load = FourCC("load");
constexpr uint32_t stor = FourCC("stor"); // bank widgets, MIDI program change -> hub: store in bank
constexpr uint32_t exch = FourCC("exch"); // bank window's Exchange -> hub: swap two banks
constexpr uint32_t data = FourCC("data"); // not sent; the hub files its records in bank A
// Instance and engine -> hub: records, status and label texts, recorded takes. Hub -> panel:
// what to show. Hub -> MIDI config editor: the configuration it holds (answer to 'cfge').
constexpr uint32_t disp = FourCC("disp");
// Engine (through its instance) -> hub: a step played; hub -> panel while the metronome shows.
constexpr uint32_t tick = FourCC("tick");
constexpr uint32_t xfad = FourCC("xfad"); // mix window's crossfader -> hub
constexpr uint32_t edsq = FourCC("edsq"); // pattern editor -> hub: a note, velocity or beat
constexpr uint32_t serl = FourCC("serl"); // pattern editor -> hub: a drum step's roll count
// Pattern editor -> hub: how likely a step plays and how often it strikes. "probability",
// "ratchet" or "drum probability" (with the drum line in "pattern") names the step, "change"
// holds the new percent or strike count. The hub sends the 303 its extension in a 'load'.
constexpr uint32_t edpr = FourCC("edpr");
constexpr uint32_t sedi = FourCC("sedi"); // pattern editor -> hub -> instance: drum instrument
constexpr uint32_t sedm = FourCC("sedm"); // pattern editor -> hub -> instance: drum line mutes
constexpr uint32_t kplv = FourCC("kplv"); // pattern editor knob -> hub -> instance: drum level
constexpr uint32_t kptn = FourCC("kptn"); // pattern editor knob -> hub -> instance: drum tune
constexpr uint32_t kpan = FourCC("kpan"); // pattern editor knob -> hub -> instance: drum pan
constexpr uint32_t cycs = FourCC("cycs"); // pattern editor -> hub -> instance: loop range
constexpr uint32_t tran = FourCC("tran"); // pattern editor's Trans field -> hub: transpose
// Random notes: the panel's Rand button, MIDI program change, the engine's random play
// modes -> hub.
constexpr uint32_t note = FourCC("note");
constexpr uint32_t bits = FourCC("bits"); // random beats, from the same senders -> hub
constexpr uint32_t shfl = FourCC("shfl"); // panel's Mode selector -> hub -> instance: play mode
constexpr uint32_t setw = FourCC("setw"); // panel's Osc selector -> hub -> instance: waveform
constexpr uint32_t seqr = FourCC("seqr"); // song editor -> hub: new song, on to the instance
constexpr uint32_t mute = FourCC("mute"); // panel row box, MIDI program change -> hub -> instance
constexpr uint32_t srxp = FourCC("srxp"); // panel's Rx Port selector -> hub: MIDI input port
constexpr uint32_t stxp = FourCC("stxp"); // panel's Tx Port selector -> hub: MIDI output port
constexpr uint32_t mdrx = FourCC("mdrx"); // panel's Rx selectors -> panel -> hub: receive channel
// The panel's Tx selectors -> panel -> hub: transmit channel; hub -> instance for a 303's own.
constexpr uint32_t mdtx = FourCC("mdtx");
// Sync master: the panel's Sync selectors (through the panel), the bank window's Load Sync ->
// hub -> every instance; the hub also sends each 303 its own when the configuration changes.
constexpr uint32_t setm = FourCC("setm");
// Window, Drum kits menus -> hub: open a window. With "generator": the Edit menu, the Rand
// button's menu and a bank row open the pattern generator for "which303" and "bank" (absent:
// the selected 303's running pattern).
constexpr uint32_t glob = FourCC("glob");
// Options menu -> hub: toggle the metronome; -> application, with "clock sets tempo":
// toggle whether the 303s that follow MIDI clock take its tempo.
constexpr uint32_t opts = FourCC("opts");
// Options menu "Send MIDI clock" -> application: toggle the clock out on "midi1" ("mode" 1)
// or "midi2" ("mode" 2).
constexpr uint32_t clko = FourCC("clko");
// Options menu -> application: "JACK transport master" on or off (303 0 leads the transport).
constexpr uint32_t jtlm = FourCC("jtlm");
// Options menu -> application: "Ableton Link" on or off; "Link start/stop sync" on or off.
constexpr uint32_t link = FourCC("link");
constexpr uint32_t lkss = FourCC("lkss");
// Options menu "Interface scale" -> application: every window at "scale" (float) times its size.
constexpr uint32_t uisc = FourCC("uisc");
// Options menu -> application: "Play from computer keyboard" on or off.
constexpr uint32_t ckbd = FourCC("ckbd");
// Link's thread -> application: the number of peers changed (the Options menu shows it).
constexpr uint32_t lkpe = FourCC("lkpe");
// Load a rack file: File menu, load panel, files dropped on an instance -> hub.
constexpr uint32_t lodg = FourCC("lodg");
constexpr uint32_t stog = FourCC("stog"); // File menu, save panel -> hub: save a rack file
constexpr uint32_t expt = FourCC("expt"); // File menu -> application: export loops
constexpr uint32_t expm = FourCC("expm"); // File menu -> application: export a MIDI file
constexpr uint32_t ldkt = FourCC("ldkt"); // Drum kits menu (disabled) -> hub, which ignores it
constexpr uint32_t svkt = FourCC("svkt"); // Drum kits menu (disabled) -> hub, which ignores it
// File menu: "Start new 303" (with "spawn") -> application; "Load pitch table" (disabled) ->
// hub, which ignores it.
constexpr uint32_t blah = FourCC("blah");
// Start: panel buttons -> hub -> instance; hub -> followers ("sync": realign at the leader's
// loop start); MIDI program change -> hub; MIDI clock and note commands -> instance.
constexpr uint32_t flon = FourCC("flon");
// Stop: panel buttons, MIDI program change -> hub -> instance; MIDI clock and note commands
// -> instance; engine -> hub when a take ends.
constexpr uint32_t flof = FourCC("flof");
constexpr uint32_t frec = FourCC("frec"); // Rec button, MIDI program change -> hub -> instance
// Engine -> its own instance: the live take that a 'flon' or 'flof' ended, in "take notes" and
// "take velocities". The instance files it with the hub.
constexpr uint32_t take = FourCC("take");
// Engine -> its own instance: the outside source it follows (the JACK transport, a Link
// session) started ("play" true) or stopped ("play" false) the 303.
constexpr uint32_t srcp = FourCC("srcp");
constexpr uint32_t rxon = FourCC("rxon"); // MIDI controller -> instance: note on
constexpr uint32_t rxkp = FourCC("rxkp"); // MIDI controller -> instance: key pressure
constexpr uint32_t rxof = FourCC("rxof"); // MIDI controller -> instance: note off
constexpr uint32_t txon = FourCC("txon"); // engine -> note output (NoteOutThing): a note played
constexpr uint32_t txof = FourCC("txof"); // instance -> note output: last note off on stop
constexpr uint32_t txkp = FourCC("txkp"); // not sent; the note output plays it as key pressure
// A MIDI config editor field -> its window, which passes the edit on to the hub as 'cfge'.
// The panel also takes one with "color" (a new view colour), which nothing sends.
constexpr uint32_t setc = FourCC("setc");
// MIDI config editor -> hub. An edit of the live MIDI configuration: "value" (float) for the
// parameter code "ctl" (a controller number, or -1 to unmap), the outgoing entry "outgoing"
// or the command entry "command". With the messenger "reply to", the hub answers with a
// 'disp' carrying the "config data" it then holds (also when nothing was edited).
constexpr uint32_t cfge = FourCC("cfge");
// Instance -> hub: the tempo this 303 follows (MIDI clock, a transport), in "tempo" (float),
// with "which303". The hub keeps and shows it; it is no edit, so nothing goes back out.
constexpr uint32_t tfol = FourCC("tfol");
// Edit menu's Undo and Redo (Ctrl+Z, Ctrl+Shift+Z) -> hub: take back the last edit, or make
// again the last one taken back.
constexpr uint32_t undo = FourCC("undo");
constexpr uint32_t redo = FourCC("redo");
// MIDI controller -> hub: a mapped controller has moved 303 "which303"'s parameter "param"
// (int32 code) to "control value"; the 303 has it already, the hub files it (and its undo).
constexpr uint32_t rxcc = FourCC("rxcc");
// MIDI learn. Main panel -> hub -> MIDI controller: the next controller change on a channel a
// 303 listens on is to drive parameter "param" (int32 code; 0 cancels a learn armed before).
constexpr uint32_t lrna = FourCC("lrna");
// MIDI controller -> hub: controller "controller" (int32) came for the armed "param"; the hub
// maps it in configuration 0 for receive and transmit (an edit) and tells the main panel.
constexpr uint32_t lrnd = FourCC("lrnd");
// Main panel -> hub: parameter "param" is driven and sent by no controller any more (an edit).
constexpr uint32_t lrnf = FourCC("lrnf");
// The pattern generator window -> hub: write a generated pattern ("generator settings", a raw
// GeneratorSettings) into 303 "which303"'s pattern of bank "bank" (absent: the selected 303's
// running one), as one edit; the hub sends it on to the 303 like any pattern edit.
constexpr uint32_t gnpt = FourCC("gnpt");

// Parameter codes: the value travels in "control value". The panel's knobs and LFO controls
// and the mix window's levels -> hub -> instance (SynthControl); mapped MIDI controllers ->
// instance, and to the panel as well when that 303 is selected.
constexpr uint32_t cutf = FourCC("cutf");
constexpr uint32_t reso = FourCC("reso");
constexpr uint32_t envm = FourCC("envm");
constexpr uint32_t feed = FourCC("feed");
constexpr uint32_t dtfa = FourCC("dtfa");
constexpr uint32_t kitl = FourCC("kitl");
constexpr uint32_t synl = FourCC("synl");
constexpr uint32_t deca = FourCC("deca");
constexpr uint32_t decf = FourCC("decf");
constexpr uint32_t atta = FourCC("atta");
constexpr uint32_t attf = FourCC("attf");
constexpr uint32_t glid = FourCC("glid");
// Also the pattern editors' Tempo -> hub; and the MIDI controller -> instance with
// "followed": the tempo of the MIDI clock the 303 follows.
constexpr uint32_t temp = FourCC("temp");
// Also the crossfade levels, hub -> instance; the hub shows a level change in the mix window
// when it came from the panel and in the panel when it came from the mix window.
constexpr uint32_t ampl = FourCC("ampl");
constexpr uint32_t bend = FourCC("bend"); // MIDI pitch bend -> instance only; played, not kept
constexpr uint32_t span = FourCC("span");
constexpr uint32_t lf1d = FourCC("lf1d");
constexpr uint32_t lf2d = FourCC("lf2d");
constexpr uint32_t lf3d = FourCC("lf3d");
constexpr uint32_t lf4d = FourCC("lf4d");
constexpr uint32_t lf1r = FourCC("lf1r");
constexpr uint32_t lf2r = FourCC("lf2r");
constexpr uint32_t lf3r = FourCC("lf3r");
constexpr uint32_t lf4r = FourCC("lf4r");
// LFO retrigger: the panel's RST boxes -> panel, which adds the value -> hub -> instance.
constexpr uint32_t lf1s = FourCC("lf1s");
constexpr uint32_t lf2s = FourCC("lf2s");
constexpr uint32_t lf3s = FourCC("lf3s");
constexpr uint32_t lf4s = FourCC("lf4s");

// Secondary windows and controls.
constexpr uint32_t asgn = FourCC("asgn"); // mix window's Assign selectors -> mix window
constexpr uint32_t peak = FourCC("peak"); // mix window's Peak field -> mix window
constexpr uint32_t srcs = FourCC("srcs"); // bank window's Source selector -> bank window
constexpr uint32_t dsts = FourCC("dsts"); // bank window's Dest selector -> bank window
constexpr uint32_t bank = FourCC("bank"); // a bank row's Bank selector -> bank window
constexpr uint32_t whch = FourCC("whch"); // a bank row's Which selector -> bank window
constexpr uint32_t adde = FourCC("adde"); // reserved; the bank window ignores it
constexpr uint32_t dele = FourCC("dele"); // reserved; the bank window ignores it
constexpr uint32_t sste = FourCC("sste"); // song step pop-up -> song editor: show that step
constexpr uint32_t aste = FourCC("aste"); // song step pop-up -> song editor: append a step
constexpr uint32_t iste = FourCC("iste"); // song step pop-up -> song editor: insert a step
constexpr uint32_t dste = FourCC("dste"); // song step pop-up -> song editor: delete the step
constexpr uint32_t sseq = FourCC("sseq"); // song step selectors -> song editor: pattern
constexpr uint32_t ssli = FourCC("ssli"); // song step selectors -> song editor: knob set
constexpr uint32_t sdru = FourCC("sdru"); // song step selectors -> song editor: drum map
constexpr uint32_t scmd = FourCC("scmd"); // song step selectors -> song editor: command
constexpr uint32_t sdrm = FourCC("sdrm"); // song step flag cells -> song editor: drum mutes
constexpr uint32_t semp = FourCC("semp"); // pattern editor's drum line selector -> the editor
constexpr uint32_t mode = FourCC("mode"); // mode selector's pop-up items -> the selector
constexpr uint32_t CSTR = FourCC("CSTR"); // a numeric field reports its value to its control

} // namespace msg

namespace field {

constexpr const char* which303 = "which303";
constexpr const char* bank = "bank";
constexpr const char* running = "running";
constexpr const char* config = "config";
constexpr const char* current = "current";
constexpr const char* name = "name";
constexpr const char* directory = "directory";
constexpr const char* format = "format";
constexpr const char* refs = "refs";
constexpr const char* mix = "mix";
constexpr const char* kit = "kit";
constexpr const char* metrognome = "metrognome";
constexpr const char* generator = "generator"; // 'glob': open the pattern generator window
constexpr const char* generatorSettings = "generator settings"; // GeneratorSettings, 64 bytes
constexpr const char* clockSetsTempo = "clock sets tempo";
constexpr const char* spawn = "spawn";   // 'blah': start a new instance
constexpr const char* source = "source"; // pointer, or an int32 bank in 'load', 'stor', 'exch'
constexpr const char* dest = "dest";
constexpr const char* sequence = "sequence";
constexpr const char* slider = "slider";
constexpr const char* drummap = "drummap";
constexpr const char* song = "song";
constexpr const char* drummute = "drummute";
// 'load', 'note', 'bits' from an instance's sequencer (song steps, random modes): not an edit.
constexpr const char* autoLoad = "auto";
constexpr const char* step = "step";
constexpr const char* stepbnd = "stepbnd";
constexpr const char* cmd = "cmd";
constexpr const char* controlValue = "control value";
constexpr const char* value = "value";
constexpr const char* change = "change";
constexpr const char* note = "note";
constexpr const char* vel = "vel";
constexpr const char* drumBeat = "drum beat";
constexpr const char* pattern = "pattern";
constexpr const char* rollValue = "roll value";
// 'edpr': the step whose probability, ratchet or drum hit probability it sets.
constexpr const char* probability = "probability";
constexpr const char* ratchet = "ratchet";
constexpr const char* drumProbability = "drum probability";
constexpr const char* drum = "drum";
constexpr const char* bitmap = "bitmap";
constexpr const char* trans = "trans";
constexpr const char* start = "start";
constexpr const char* end = "end";
constexpr const char* begin = "begin";
constexpr const char* mode = "mode";
constexpr const char* master = "master";
constexpr const char* load = "load";
constexpr const char* seqind = "seqind";
// 'tick': the step holds a note just recorded. 'disp' from an instance: the records are a
// recording (a take or step recording), an edit of the user's.
constexpr const char* recd = "recd";
constexpr const char* last = "last";
constexpr const char* channel = "channel";
constexpr const char* glob = "glob";
constexpr const char* sync = "sync";
// int32 1 in a 'temp' that carries a followed tempo rather than the user's.
constexpr const char* followed = "followed";
constexpr const char* tempo = "tempo"; // float BPM in 'tfol'
constexpr const char* mute = "mute";
constexpr const char* status = "status";
constexpr const char* label = "label";
constexpr const char* title = "title";
constexpr const char* id = "id";
constexpr const char* lblind = "lblind";
constexpr const char* mupview = "mupview";
constexpr const char* mupstrview = "mupstrview";
constexpr const char* noSongData = "no song data";
// A live take as the engine recorded it, 16 signed bytes each: in 'take', and in the 'flof'
// with which the engine ends a take by itself.
constexpr const char* takeNotes = "take notes";
// In 'srcp' (int32: 1 started, 0 stopped).
constexpr const char* play = "play";
constexpr const char* takeVelocities = "take velocities";
constexpr const char* sliderData = "slider data";     // SliderRecord, 136 bytes
constexpr const char* sequenceData = "sequence data"; // SequenceRecord, 56 bytes
constexpr const char* drummapData = "drummap data";   // DrumMapRecord, 236 bytes
// Beside "sequence data" and "drummap data": the living part of the pattern and the drum
// map. A 'load' without it leaves the 303's as it was.
constexpr const char* sequenceExtension = "sequence extension"; // SequenceExtension, 32 bytes
constexpr const char* drummapExtension = "drummap extension";   // DrumMapExtension, 64 bytes
constexpr const char* songInfo = "song info";                   // SongInfo, 20 bytes
constexpr const char* songData = "song data";                   // n SongSteps, 8 n bytes
constexpr const char* configData = "config data";               // ConfigRecord, 704 bytes
constexpr const char* assign = "assign";                        // 8 signed bytes
constexpr const char* peak = "peak";
constexpr const char* param = "param";
constexpr const char* which = "which";
constexpr const char* color = "color"; // 3 bytes red, green, blue
constexpr const char* val = "val";
constexpr const char* ctl = "ctl";
constexpr const char* controller = "controller"; // int32 MIDI controller number
constexpr const char* scale = "scale";           // float, the interface scale
constexpr const char* outgoing = "outgoing";     // int32 entry 0..18 of the outgoing table
constexpr const char* command = "command";       // int32 entry 0..11 of the command table
constexpr const char* replyTo = "reply to";
// 'lodg' restoring an autosave: the file the rack was last saved to or loaded from (empty:
// none). It becomes the current file again, and the rack counts as unsaved.
constexpr const char* origin = "origin";
constexpr const char* mainAppLoop = "main app loop";
constexpr const char* messHandler = "mess handler";
constexpr const char* midiHandler = "midi handler";

} // namespace field
