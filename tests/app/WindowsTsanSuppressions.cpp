// The in-process master test in the ThreadSanitizer build. Qt's own hand-overs between its
// threads and the main thread are invisible to the sanitizer, as for brume62 itself (see
// app/QtTsanSuppressions.cpp, whose entries these repeat). And a test peer in this process
// plays MIDI into the master's JACK port: libjack hands each cycle from client to client with
// futexes in shared memory, so the event the peer writes into the port buffer looks
// unsynchronised with the master's read of it. The last entry covers that write only.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\n"
           "race:libQt6Gui.so\n"
           "race:libQt6Widgets.so\n"
           "race:libQt6XcbQpa.so\n"
           "race:libQt6DBus.so\n"
           "race:libglib-2.0.so\n"
           "race:jack_midi_event_write\n";
}
