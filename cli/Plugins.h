// The batch front end's plugins (the MP4 muxer, the audio decoder) lie next to the program, or in
// its library folder when installed. Each is opened the first time a run needs it, so that runs
// without it never load the libraries behind it.
#pragma once

namespace tunelift::cli {

// The address of `symbol` in the plugin file `fileName` (without the platform's ending), found once
// for the whole program (archive runs share it); nothing when the plugin cannot be loaded, which is
// said once on standard error as "tunelift-extract: the `what` could not be loaded: REASON". The
// plugin is never closed: what it makes lives until the program ends.
void* PluginSymbol(const char* fileName, const char* symbol, const char* what);

}  // namespace tunelift::cli
