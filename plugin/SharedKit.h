// The drum kit of the plugin: the kit files the rack installs, read once per process and
// shared by every unit in it (the host's process may hold many). A kit that is missing or
// damaged leaves the drums silent: the units still play, and `problem` says why.
//
// Threads: instantiate and its end, never the audio thread.
#pragma once

#include "engine/DrumKit.h"

#include <memory>
#include <string>

// The kit of the data folder `directory` (its Kits/ holds the files): the one already open in
// this process, else read now. Never null: an empty kit stands in for one that cannot be
// read, with the reason in `problem` (left empty otherwise).
std::shared_ptr<const DrumKit> OpenSharedKit(const std::string& directory, std::string& problem);

// Where the rack's data folder lies for a bundle at `bundlePath`: BRUME62_DATA_DIR when set,
// else share/brume62 three folders up, which holds both for an installed bundle
// (<prefix>/lib/lv2/brume62.lv2 beside <prefix>/share/brume62) and in the build tree.
std::string DataDirectoryForBundle(const std::string& bundlePath);
