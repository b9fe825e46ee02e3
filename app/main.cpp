// brume62: starts an instance of the rack (the first one is the master), or runs one of the
// offline commands.
#include "app/Commands.h"
#include "app/Instance.h"
#ifdef BRUME62_WITH_UI
#include "ui/master/MasterWindows.h"
#endif
#ifdef BRUME62_WITH_EDITOR
#include "app/EditorMode.h"
#include "ui/editor/EditorWindows.h"
#endif

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Printed with fputs, which adds no newline, so the text ends with its own; --help prints
// kInstanceOptions right after it.
const char* const kUsage =
    "usage: brume62 [OPTIONS] [RACKFILE]   start an instance of the rack\n"
    "       brume62 render ...              render a rack to a WAV file (render --help)\n"
    "       brume62 convert ...             convert a rack file (convert --help)\n"
    "       brume62 export-midi ...         a 303's pattern as a MIDI file (export-midi --help)\n"
    "       brume62 --editor FD             the LV2 plugin's editor (its UI starts it)\n"
    "\n"
    "The first instance is the master: it holds the rack's state, its windows and the MIDI\n"
    "controller. Every further instance (up to eight in all) adds one more synthesizer.\n"
    "A RACKFILE given to the master is loaded as \"Load Everything\" once the rack is up.\n";

} // namespace

// The mode depends on an exact match of the first argument alone. Anything else falls through to
// RunInstance: `--audio jack render` starts an instance, and so does `./render`, while a bare
// `render` is taken as the command.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty()) {
        const std::string& first = args.front();
        // The commands get only what follows their name: `render a b` passes {"a", "b"}.
        // RunInstance reads the untouched argc and argv instead.
        std::vector<std::string> rest(args.begin() + 1, args.end());
        if (first == "render")
            return RunRenderCommand(rest);
        if (first == "convert")
            return RunConvertCommand(rest);
        if (first == "export-midi")
            return RunExportMidiCommand(rest);
        if (first == "--editor") {
#ifdef BRUME62_WITH_EDITOR
            return RunEditor(rest, argc, argv, &MakeEditorWindows);
#else
            // The option is still recognised in a build without the editor, so it ends with status
            // 2 here and doesn't fall through and start an instance.
            fputs("brume62: this build has no plugin editor\n", stderr);
            return 2;
#endif
        }
        if (first == "--help" || first == "-h") {
            fputs(kUsage, stdout);
            fputs(kInstanceOptions, stdout);
            return 0;
        }
        if (first == "--version") {
            puts("Brume62 Ul-1.00");
            return 0;
        }
    }
#ifdef BRUME62_WITH_UI
    // Only a build with the UI hands over the window and dialog factories; the other build needs
    // RunInstance to stay callable with argc and argv alone.
    return RunInstance(argc, argv, &MakeMasterWindows, &MakeAlertDialogs);
#else
    return RunInstance(argc, argv);
#endif
}
