// Every message code and field name that the parts of the rack exchange. The receiving
// handler decides what a message does; this header only fixes the names and types.
#pragma once

#include "kit/app/FourCC.h"

#include <cstdint>

namespace msg {

// Platform codes the rack uses.
constexpr uint32_t QuitRequested = FourCC("_QRQ");
constexpr uint32_t AboutRequested = FourCC("_ABR");
constexpr uint32_t SimpleData = FourCC("DATA"); // a drop of files
constexpr uint32_t SaveRequested = FourCC("SAVE");
constexpr uint32_t NoReply = FourCC("NONE");

// The reply to 'reqw' and 'reqc' that admits an instance; any other reply is refused.
constexpr uint32_t Handshake = FourCC("b62h");

// Instances, hub, panel and windows.
constexpr uint32_t reqw = FourCC("reqw"); // a slave asks to join; also a new row or strip
constexpr uint32_t reqc = FourCC("reqc");
constexpr uint32_t sett = FourCC("sett"); // select a 303 / report records
constexpr uint32_t load = FourCC("load");
constexpr uint32_t stor = FourCC("stor");
constexpr uint32_t exch = FourCC("exch");
constexpr uint32_t data = FourCC("data");
constexpr uint32_t disp = FourCC("disp");
constexpr uint32_t tick = FourCC("tick");
constexpr uint32_t xfad = FourCC("xfad");
constexpr uint32_t edsq = FourCC("edsq");
constexpr uint32_t serl = FourCC("serl");
constexpr uint32_t sedi = FourCC("sedi");
constexpr uint32_t sedm = FourCC("sedm");
constexpr uint32_t kplv = FourCC("kplv");
constexpr uint32_t kptn = FourCC("kptn");
constexpr uint32_t kpan = FourCC("kpan");
constexpr uint32_t cycs = FourCC("cycs");
constexpr uint32_t tran = FourCC("tran");
constexpr uint32_t note = FourCC("note");
constexpr uint32_t bits = FourCC("bits");
constexpr uint32_t shfl = FourCC("shfl");
constexpr uint32_t setw = FourCC("setw");
constexpr uint32_t seqr = FourCC("seqr");
constexpr uint32_t mute = FourCC("mute");
constexpr uint32_t srxp = FourCC("srxp");
constexpr uint32_t stxp = FourCC("stxp");
constexpr uint32_t mdrx = FourCC("mdrx");
constexpr uint32_t mdtx = FourCC("mdtx");
constexpr uint32_t setm = FourCC("setm");
constexpr uint32_t glob = FourCC("glob");
constexpr uint32_t opts = FourCC("opts");
constexpr uint32_t lodg = FourCC("lodg");
constexpr uint32_t stog = FourCC("stog");
constexpr uint32_t expt = FourCC("expt");
constexpr uint32_t expm = FourCC("expm"); // File menu: export a MIDI file
constexpr uint32_t ldkt = FourCC("ldkt");
constexpr uint32_t svkt = FourCC("svkt");
constexpr uint32_t blah = FourCC("blah");
constexpr uint32_t flon = FourCC("flon");
constexpr uint32_t flof = FourCC("flof");
constexpr uint32_t frec = FourCC("frec");
// From an instance's engine to the instance itself: the live take that a 'flon' or 'flof'
// ended, in "take notes" and "take velocities". The instance files it with the hub.
constexpr uint32_t take = FourCC("take");
constexpr uint32_t rxon = FourCC("rxon");
constexpr uint32_t rxkp = FourCC("rxkp");
constexpr uint32_t rxof = FourCC("rxof");
constexpr uint32_t txon = FourCC("txon");
constexpr uint32_t txof = FourCC("txof");
constexpr uint32_t txkp = FourCC("txkp");
constexpr uint32_t setc = FourCC("setc");
// An edit of the live MIDI configuration: "value" (float) for the parameter code "ctl" (a
// controller number, or -1 to unmap), the outgoing entry "outgoing" or the command entry
// "command". With the messenger "reply to", the hub answers with a 'disp' carrying the
// "config data" it then holds (also when nothing was edited).
constexpr uint32_t cfge = FourCC("cfge");

// Parameter codes: the value travels in "control value".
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
constexpr uint32_t temp = FourCC("temp");
constexpr uint32_t ampl = FourCC("ampl");
constexpr uint32_t bend = FourCC("bend");
constexpr uint32_t span = FourCC("span");
constexpr uint32_t lf1d = FourCC("lf1d");
constexpr uint32_t lf2d = FourCC("lf2d");
constexpr uint32_t lf3d = FourCC("lf3d");
constexpr uint32_t lf4d = FourCC("lf4d");
constexpr uint32_t lf1r = FourCC("lf1r");
constexpr uint32_t lf2r = FourCC("lf2r");
constexpr uint32_t lf3r = FourCC("lf3r");
constexpr uint32_t lf4r = FourCC("lf4r");
constexpr uint32_t lf1s = FourCC("lf1s");
constexpr uint32_t lf2s = FourCC("lf2s");
constexpr uint32_t lf3s = FourCC("lf3s");
constexpr uint32_t lf4s = FourCC("lf4s");

// Secondary windows and controls.
constexpr uint32_t asgn = FourCC("asgn");
constexpr uint32_t peak = FourCC("peak");
constexpr uint32_t srcs = FourCC("srcs");
constexpr uint32_t dsts = FourCC("dsts");
constexpr uint32_t bank = FourCC("bank");
constexpr uint32_t whch = FourCC("whch");
constexpr uint32_t adde = FourCC("adde");
constexpr uint32_t dele = FourCC("dele");
constexpr uint32_t sste = FourCC("sste");
constexpr uint32_t aste = FourCC("aste");
constexpr uint32_t iste = FourCC("iste");
constexpr uint32_t dste = FourCC("dste");
constexpr uint32_t sseq = FourCC("sseq");
constexpr uint32_t ssli = FourCC("ssli");
constexpr uint32_t sdru = FourCC("sdru");
constexpr uint32_t scmd = FourCC("scmd");
constexpr uint32_t sdrm = FourCC("sdrm");
constexpr uint32_t semp = FourCC("semp");
constexpr uint32_t mode = FourCC("mode");
constexpr uint32_t CSTR = FourCC("CSTR"); // a numeric field reports its value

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
constexpr const char* spawn = "spawn";   // 'blah': start a new instance
constexpr const char* source = "source"; // pointer, or an int32 bank in 'load', 'stor', 'exch'
constexpr const char* dest = "dest";
constexpr const char* sequence = "sequence";
constexpr const char* slider = "slider";
constexpr const char* drummap = "drummap";
constexpr const char* song = "song";
constexpr const char* drummute = "drummute";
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
constexpr const char* recd = "recd";
constexpr const char* last = "last";
constexpr const char* channel = "channel";
constexpr const char* glob = "glob";
constexpr const char* sync = "sync";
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
constexpr const char* takeVelocities = "take velocities";
constexpr const char* sliderData = "slider data";     // SliderRecord, 136 bytes
constexpr const char* sequenceData = "sequence data"; // SequenceRecord, 56 bytes
constexpr const char* drummapData = "drummap data";   // DrumMapRecord, 236 bytes
constexpr const char* songInfo = "song info";         // SongInfo, 20 bytes
constexpr const char* songData = "song data";         // n SongSteps, 8 n bytes
constexpr const char* configData = "config data";     // ConfigRecord, 704 bytes
constexpr const char* assign = "assign";              // 8 signed bytes
constexpr const char* peak = "peak";
constexpr const char* param = "param";
constexpr const char* which = "which";
constexpr const char* color = "color"; // 3 bytes red, green, blue
constexpr const char* val = "val";
constexpr const char* ctl = "ctl";
constexpr const char* outgoing = "outgoing"; // int32 entry 0..18 of the outgoing table
constexpr const char* command = "command";   // int32 entry 0..11 of the command table
constexpr const char* replyTo = "reply to";
constexpr const char* mainAppLoop = "main app loop";
constexpr const char* messHandler = "mess handler";
constexpr const char* midiHandler = "midi handler";

} // namespace field
