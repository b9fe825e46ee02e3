// A named POSIX shared-memory object mapped into this process. The creator maps it read and
// write; other processes map it read-only. Names are private to the user (RuntimeDir.h).
#pragma once

#include "kit/kernel/Errors.h"

#include <cstddef>
#include <string>
#include <sys/types.h>

class SharedArea {
public:
    SharedArea() = default;
    ~SharedArea();
    SharedArea(const SharedArea&) = delete;
    SharedArea& operator=(const SharedArea&) = delete;
    SharedArea(SharedArea&& other) noexcept;
    SharedArea& operator=(SharedArea&& other) noexcept;

    // Creates the object (replacing a stale one of the same name) and maps it writable.
    // The object is removed from the system when this area is destroyed.
    status_t Create(const std::string& name, size_t size);
    // Maps an existing object read-only. B_NAME_NOT_FOUND when there is none.
    status_t MapReadOnly(const std::string& name);
    // Removes a named object from the system (mappings stay valid until unmapped).
    static status_t Delete(const std::string& name);

    void* Address() const { return address_; }
    size_t Size() const { return size_; }
    bool IsOwner() const { return owner_; }

private:
    void Release();

    std::string objectName_;
    void* address_ = nullptr;
    size_t size_ = 0;
    bool owner_ = false;
    dev_t device_ = 0; // identity of the object we created
    ino_t inode_ = 0;
};
