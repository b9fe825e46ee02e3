// Writes the seed corpus of the message fuzzer: small flattened messages of the kinds the
// rack sends. Usage: make_message_corpus <directory>
#include "kit/app/Message.h"
#include "kit/app/Messenger.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Stores the flattened bytes with nothing around them, so a file is exactly what the fuzzer hands
// to Unflatten. A message that does not flatten is reported and gets no file.
void Write(const std::string& directory, const char* name, const BMessage& message) {
    std::string flat;
    if (message.Flatten(&flat) != B_OK) {
        std::fprintf(stderr, "cannot flatten %s\n", name);
        return;
    }
    // Binary mode keeps the bytes unchanged, and the temporary stream closes the file at the end
    // of the statement. The directory must already exist, as the stream does not make one.
    std::ofstream(directory + "/" + name, std::ios::binary) << flat;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_message_corpus <directory>\n");
        return 2;
    }
    const std::string dir = argv[1];
    Write(dir, "empty", BMessage());
    Write(dir, "quit", BMessage(FourCC("_QRQ")));

    BMessage cutf(FourCC("cutf"));
    cutf.AddFloat("control value", 0.75f);
    cutf.AddInt32("which303", 2);
    Write(dir, "cutf", cutf);

    // One pattern serves all the raw fields, each taking a prefix, so it must be at least as long
    // as the largest, 704 bytes. Values wrap at 256: index 37 gives 259, stored as 3.
    std::vector<uint8_t> bytes(704);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    BMessage load(FourCC("load"));
    load.AddData("slider data", B_RAW_TYPE, bytes.data(), 136);
    load.AddData("sequence data", B_RAW_TYPE, bytes.data(), 56);
    load.AddData("drummap data", B_RAW_TYPE, bytes.data(), 236);
    load.AddData("song info", B_RAW_TYPE, bytes.data(), 20);
    load.AddData("song data", B_RAW_TYPE, bytes.data(), 64);
    load.AddInt32("drummute", 255);
    Write(dir, "load", load);

    // The same code as the message above with other fields, so the corpus holds both shapes.
    BMessage config(FourCC("load"));
    config.AddData("config data", B_RAW_TYPE, bytes.data(), 704);
    config.AddInt32("config", 0);
    Write(dir, "load-config", config);

    BMessage reqw(FourCC("reqw"));
    reqw.AddInt32("which303", 1);
    // Fixed numbers, not those of a live looper, keep the seed the same on every run.
    reqw.AddMessenger("main app loop", BMessenger(4242, 0, -1));
    Write(dir, "reqw", reqw);

    BMessage handshake(FourCC("b62h"));
    handshake.AddMessenger("mess handler", BMessenger(100, 17, -1));
    handshake.AddMessenger("midi handler", BMessenger(100, 3, 21));
    Write(dir, "handshake", handshake);

    BMessage lodg(FourCC("lodg"));
    lodg.AddInt32("bank", 0);
    lodg.AddInt32("running", 0);
    // Two values under one name, which makes a field with a count of 2.
    lodg.AddRef("refs", "/home/user/Patches/acid one");
    lodg.AddRef("refs", "/tmp/b");
    Write(dir, "lodg-refs", lodg);

    BMessage disp(FourCC("disp"));
    disp.AddString("status", "Play");
    disp.AddString("label", "Stop");
    disp.AddInt32("no song data", 0);
    Write(dir, "disp-status", disp);

    BMessage tick(FourCC("tick"));
    for (const char* field : {"which303", "seqind", "note", "vel", "recd"})
        tick.AddInt32(field, 12);
    Write(dir, "tick", tick);

    BMessage xfad(FourCC("xfad"));
    // Signed bytes: -1 is stored as 0xFF.
    int8_t assign[8] = {-1, 0, 1, 1, 0, -1, 0, 0};
    xfad.AddData("assign", B_RAW_TYPE, assign, sizeof assign);
    xfad.AddFloat("peak", 1.5f);
    xfad.AddInt32("param", int32_t(FourCC("ampl")));
    xfad.AddFloat("control value", -0.25f);
    Write(dir, "xfad", xfad);

    BMessage many(FourCC("list"));
    // Forty values in one field, from -7 to 38993.
    for (int32_t i = 0; i < 40; ++i)
        many.AddInt32("n", i * 1000 - 7);
    // The length of 3 leaves out the literal's closing zero.
    many.AddData("color", FourCC("RGBC"), "\x10\x20\x30", 3);
    Write(dir, "many-values", many);
    return 0;
}
