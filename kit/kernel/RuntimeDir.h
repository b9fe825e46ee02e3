// The per-user directory that holds the rack's roster and sockets, and the names of the
// per-user shared-memory objects. BRUME62_RUNTIME_DIR overrides the directory (tests use
// it to run private racks side by side); shared-memory names follow the directory, so two
// racks in different directories never see each other's objects.
#pragma once

#include <string>
#include <string_view>

// Creates the directory (mode 0700) on first use. Empty when no usable directory exists.
std::string RuntimeDirectory();

// A POSIX shared-memory name private to this user and runtime directory.
std::string PrivateObjectName(std::string_view name);
