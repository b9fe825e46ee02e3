// Short texts for status codes, for alerts and console lines.
#pragma once

#include "kit/kernel/Errors.h"

#include <string>

// A short text for a status code. Each call returns its own string, so callers on several
// threads never see each other's text.
std::string StatusText(status_t code);
