#pragma once

// The mounted elements by node id: open addressing with linear probing, one
// flat array of slots. Ids are never 0 (that is the mount point, which is not
// stored), so 0 marks a free slot.

#include <cstdint>
#include <utility>
#include <vector>

namespace tessarin::ui::detail {

template <class T>
class IdMap {
public:
    IdMap() = default;
    IdMap(const IdMap&) = delete;
    IdMap& operator=(const IdMap&) = delete;
    T* find(std::uint32_t id) const {
        if (size_ == 0) return nullptr;
        for (std::size_t i = slot_of(id);; i = (i + 1) & mask_) {
            if (slots_[i].id == id) return slots_[i].value;
            if (slots_[i].id == 0) return nullptr;
        }
    }

    void insert(std::uint32_t id, T* value) {
        if ((size_ + 1) * 4 > slots_.size() * 3) grow();
        std::size_t i = slot_of(id);
        while (slots_[i].id != 0 && slots_[i].id != id) i = (i + 1) & mask_;
        if (slots_[i].id == 0) ++size_;
        slots_[i] = {id, value};
    }

    void erase(std::uint32_t id) {
        if (size_ == 0) return;
        std::size_t i = slot_of(id);
        while (slots_[i].id != id) {
            if (slots_[i].id == 0) return;
            i = (i + 1) & mask_;
        }
        // Shift the following entries back over the hole, so that no
        // entry's probe sequence crosses a free slot.
        for (std::size_t j = (i + 1) & mask_; slots_[j].id != 0; j = (j + 1) & mask_) {
            const std::size_t home = slot_of(slots_[j].id);
            if (((j - home) & mask_) >= ((j - i) & mask_)) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = {};
        --size_;
    }

    std::size_t size() const { return size_; }

private:
    struct Slot {
        std::uint32_t id = 0;
        T* value = nullptr;
    };

    // Ids are handed out in order, and a subtree's elements are inserted
    // together: eight neighbouring ids share a run of slots (two cache lines)
    // and only the runs are scattered.
    std::size_t slot_of(std::uint32_t id) const {
        const auto run = static_cast<std::size_t>(((id >> 3) * 0x9E3779B1u) >> (shift_ + 3));
        return ((run << 3) | (id & 7)) & mask_;
    }

    void grow() {
        std::vector<Slot> old =
            std::exchange(slots_, std::vector<Slot>(slots_.empty() ? 64 : slots_.size() * 2));
        mask_ = slots_.size() - 1;
        shift_ = 32;
        for (std::size_t n = slots_.size(); n > 1; n >>= 1) --shift_;
        size_ = 0;
        for (const Slot& s : old) {
            if (s.id != 0) insert(s.id, s.value);
        }
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    unsigned shift_ = 32;
    std::size_t size_ = 0;
};

}  // namespace tessarin::ui::detail
