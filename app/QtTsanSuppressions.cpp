// Linked into brume62 (and the in-process master test) only in the ThreadSanitizer build
// with the interface. Qt's libraries are not built with the sanitizer: its own threads (the
// D-Bus connection, the X event reader, the dialogs' thread pool and folder readers) hand
// data to the main thread through atomics and futexes the sanitizer cannot see, so it
// reports races inside Qt that are Qt's hand-overs. The same goes for GLib, whose main loop
// runs under Qt's event dispatcher (its wake-up descriptor is made on the D-Bus thread and
// written on the main thread). The entries name those libraries only: a race between this
// program's own threads away from them still shows.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\n"
           "race:libQt6Gui.so\n"
           "race:libQt6Widgets.so\n"
           "race:libQt6XcbQpa.so\n"
           "race:libQt6DBus.so\n"
           "race:libglib-2.0.so\n";
}
