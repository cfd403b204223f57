#pragma once

#include <glib-object.h>

#include <utility>

namespace tessarin::shell {

// Owns one reference to a GObject and drops it when it goes out of scope.
template <typename T>
class GObjectHandle {
public:
    GObjectHandle() = default;
    // Takes over a reference the caller already owns (a "transfer full" result).
    explicit GObjectHandle(T* owned) : ptr_(owned) {}
    GObjectHandle(const GObjectHandle&) = delete;
    GObjectHandle& operator=(const GObjectHandle&) = delete;
    GObjectHandle(GObjectHandle&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    GObjectHandle& operator=(GObjectHandle&& other) noexcept {
        if (this != &other) {
            reset();
            ptr_ = std::exchange(other.ptr_, nullptr);
        }
        return *this;
    }
    ~GObjectHandle() { reset(); }

    T* get() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

    void reset() {
        if (ptr_ != nullptr) g_object_unref(std::exchange(ptr_, nullptr));
    }

private:
    T* ptr_ = nullptr;
};

// Owns a GError and frees it; pass `out()` where GLib wants a GError**.
class GErrorHandle {
public:
    GErrorHandle() = default;
    GErrorHandle(const GErrorHandle&) = delete;
    GErrorHandle& operator=(const GErrorHandle&) = delete;
    ~GErrorHandle() { g_clear_error(&error_); }

    GError** out() { return &error_; }
    explicit operator bool() const { return error_ != nullptr; }
    const char* message() const { return error_ != nullptr ? error_->message : ""; }

private:
    GError* error_ = nullptr;
};

}  // namespace tessarin::shell
