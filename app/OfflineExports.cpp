/*
 * Passes the interface's two exports on to the global functions of the same names. Loops are
 * rendered with the kit held here; the MIDI export gives no seed, so it draws with
 * kDefaultRenderSeed.
 */
#include "app/OfflineExports.h"

#include "app/LoopExport.h"
#include "app/MidiFileExport.h"

status_t OfflineExports::ExportLoops(const RackState& state, const LoopExportRequest& request,
                                     const std::string& path, const LoopExportProgress& progress,
                                     std::string* error) {
    // Without the leading :: the name would find this method, not the global function.
    return ::ExportLoops(state, kit_, request, path, progress, error);
}

status_t OfflineExports::ExportMidiFile(const RackState& state, int which, int loops,
                                        const std::string& path, std::string* error) {
    return ::ExportMidiFile(state, which, loops, path, error);
}
