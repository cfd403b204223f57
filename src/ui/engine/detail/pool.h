#pragma once

// Objects of one type carved from chunks of a few hundred, freed ones reused
// first: a list of ten thousand rows makes a hundred thousand instances, and
// one allocation each would cost more than building them. The chunks are
// given up only when the pool is destroyed, after every object in it.

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TESSARIN_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define TESSARIN_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define TESSARIN_POOL_POISON(p, n) ((void)(p), (void)(n))
#define TESSARIN_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace tessarin::ui::detail {

template <class T, std::size_t kPerChunk = 256>
class Pool {
public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() {
        for (auto& c : chunks_) TESSARIN_POOL_UNPOISON(c.get(), kChunkBytes);
    }

    template <class... A>
    T* make(A&&... args) {
        Slot* s = take();
        TESSARIN_POOL_UNPOISON(s, sizeof(Slot));
        try {
            return ::new (static_cast<void*>(s->bytes)) T(std::forward<A>(args)...);
        } catch (...) {
            give_back(s);
            throw;
        }
    }

    void destroy(T* p) noexcept {
        p->~T();
        give_back(reinterpret_cast<Slot*>(p));
    }

private:
    union Slot {
        Slot* next;
        alignas(T) unsigned char bytes[sizeof(T)];
    };
    static constexpr std::size_t kChunkBytes = sizeof(Slot) * kPerChunk;

    Slot* take() {
        if (free_ != nullptr) {
            Slot* s = free_;
            TESSARIN_POOL_UNPOISON(s, sizeof(Slot));
            free_ = s->next;
            return s;
        }
        if (used_ == kPerChunk) {
            // Left uninitialised: a page is first touched by the object
            // built in it.
            std::unique_ptr<Slot[]> chunk(new Slot[kPerChunk]);
            TESSARIN_POOL_POISON(chunk.get(), kChunkBytes);
            chunks_.push_back(std::move(chunk));
            used_ = 0;
        }
        return &chunks_.back()[used_++];
    }

    void give_back(Slot* s) noexcept {
        s->next = free_;
        free_ = s;
        TESSARIN_POOL_POISON(s, sizeof(Slot));
    }

    std::vector<std::unique_ptr<Slot[]>> chunks_;
    std::size_t used_ = kPerChunk;  // in the last chunk
    Slot* free_ = nullptr;
};

}  // namespace tessarin::ui::detail
