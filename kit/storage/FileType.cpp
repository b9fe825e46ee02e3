/*
 * Stores and reads a file's MIME type as an extended attribute and translates errno values into
 * the kit's status codes.
 */
#include "kit/storage/FileType.h"

#include <cerrno>
#include <sys/xattr.h>

namespace {

constexpr const char* kTypeAttribute = "user.mime_type";

status_t FromErrno(int error) {
    switch (error) {
    case ENOTSUP:
        return B_NOT_SUPPORTED;
    case ENOENT:
        return B_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return B_PERMISSION_DENIED;
    case ENODATA:
        // The file is there but carries no type.
        return B_NAME_NOT_FOUND;
    default:
        return B_FILE_ERROR;
    }
}

} // namespace

status_t SetFileType(const std::string& path, const std::string& mimeType) {
    // Flags of 0 create the attribute or replace it; no terminating zero is stored.
    if (setxattr(path.c_str(), kTypeAttribute, mimeType.data(), mimeType.size(), 0) != 0)
        return FromErrno(errno);
    return B_OK;
}

status_t GetFileType(const std::string& path, std::string* mimeType) {
    // A type longer than this makes getxattr fail with ERANGE, which comes back as B_FILE_ERROR.
    // On an error *mimeType stays untouched.
    char buffer[256];
    ssize_t size = getxattr(path.c_str(), kTypeAttribute, buffer, sizeof buffer);
    if (size < 0)
        return FromErrno(errno);
    mimeType->assign(buffer, size_t(size));
    return B_OK;
}
