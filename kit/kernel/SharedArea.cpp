/*
 * Creates or maps a named shared-memory object and undoes that when the area is released. Create
 * and MapReadOnly both begin with Release, so an area holds at most one mapping and a failed call
 * leaves it without one. The descriptor is closed right after mmap because the mapping does not
 * depend on it. Only a successful Create sets the owner flag, and with it the recorded device and
 * inode decide whether Release also removes the name.
 */
#include "kit/kernel/SharedArea.h"

#include "kit/kernel/RuntimeDir.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

status_t FromErrno(int error) {
    switch (error) {
    case ENOENT:
        return B_NAME_NOT_FOUND;
    case EACCES:
    case EPERM:
        return B_PERMISSION_DENIED;
    case ENOMEM:
    case ENOSPC:
        return B_NO_MEMORY;
    case EINVAL:
        return B_BAD_VALUE;
    default:
        return B_ERROR;
    }
}

} // namespace

SharedArea::~SharedArea() {
    Release();
}

// The members already hold their in-class defaults here, so the Release inside the assignment
// finds nothing to undo.
SharedArea::SharedArea(SharedArea&& other) noexcept {
    *this = std::move(other);
}

SharedArea& SharedArea::operator=(SharedArea&& other) noexcept {
    if (this != &other) {
        Release();
        objectName_ = std::move(other.objectName_);
        // Emptying the source keeps its destructor from unmapping memory, or removing a name, that
        // now belongs to this area.
        address_ = std::exchange(other.address_, nullptr);
        size_ = std::exchange(other.size_, 0);
        owner_ = std::exchange(other.owner_, false);
        device_ = other.device_;
        inode_ = other.inode_;
    }
    return *this;
}

// Removes the name only while it still refers to our object: a later creator may have
// replaced it, and its object must survive our exit.
static void UnlinkIfOurs(const std::string& name, dev_t device, ino_t inode) {
    int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return;
    struct stat st {};
    bool ours = fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode;
    close(fd);
    if (ours)
        shm_unlink(name.c_str());
}

void SharedArea::Release() {
    if (address_)
        munmap(address_, size_);
    if (owner_)
        UnlinkIfOurs(objectName_, device_, inode_);
    address_ = nullptr;
    size_ = 0;
    owner_ = false;
}

status_t SharedArea::Create(const std::string& name, size_t size) {
    Release();
    if (size == 0)
        return B_BAD_VALUE;
    objectName_ = PrivateObjectName(name);
    shm_unlink(objectName_.c_str()); // a crashed master may have left one behind
    // With O_EXCL the call fails if another process takes the name just after the unlink, instead
    // of silently sharing that object.
    int fd = shm_open(objectName_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return FromErrno(errno);
    if (ftruncate(fd, off_t(size)) != 0) {
        // Saved first because close and shm_unlink may overwrite errno.
        int error = errno;
        close(fd);
        shm_unlink(objectName_.c_str());
        return FromErrno(error);
    }
    struct stat st {};
    fstat(fd, &st);
    device_ = st.st_dev;
    inode_ = st.st_ino;
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    int error = errno;
    close(fd);
    if (address == MAP_FAILED) {
        shm_unlink(objectName_.c_str());
        return FromErrno(error);
    }
    address_ = address;
    size_ = size;
    owner_ = true;
    return B_OK;
}

status_t SharedArea::MapReadOnly(const std::string& name) {
    Release();
    objectName_ = PrivateObjectName(name);
    int fd = shm_open(objectName_.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return FromErrno(errno);
    struct stat st {};
    // A new object has size 0 until its creator's ftruncate, so that state reads as
    // B_NAME_NOT_FOUND. A failed fstat leaves the zeroed st and gives the same result; an object
    // of another user gives B_PERMISSION_DENIED.
    if (fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_uid != getuid()) {
        close(fd);
        return st.st_size <= 0 ? B_NAME_NOT_FOUND : B_PERMISSION_DENIED;
    }
    void* address = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    int error = errno;
    close(fd);
    if (address == MAP_FAILED)
        return FromErrno(error);
    address_ = address;
    size_ = size_t(st.st_size);
    return B_OK;
}

status_t SharedArea::Delete(const std::string& name) {
    return shm_unlink(PrivateObjectName(name).c_str()) == 0 ? B_OK : FromErrno(errno);
}
