// File types on Linux: the MIME type of a file is kept in its "user.mime_type" extended
// attribute, which desktop file managers read before guessing from the name or content.
#pragma once

#include "kit/kernel/Errors.h"

#include <string>

// B_OK, or an error. A file system that cannot hold extended attributes gives
// B_NOT_SUPPORTED.
status_t SetFileType(const std::string& path, const std::string& mimeType);
status_t GetFileType(const std::string& path, std::string* mimeType);
