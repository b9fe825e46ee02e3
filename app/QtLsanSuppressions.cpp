// Linked into brume62 only in the address sanitizer build with the interface. A fatal alert
// ends the process with exit() while Qt is still up (a dialog was just shown); the static
// objects torn down then drop the last pointers to a few of fontconfig's own allocations, and
// the leak checker run at exit reports them. They belong to the font library, not to this
// program: the entry names that library only.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
