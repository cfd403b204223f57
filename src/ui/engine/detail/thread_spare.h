#pragma once

// Memory kept on a thread between uses: a large buffer freed to the system is
// faulted in again, a page at a time, when the next one is built (a root
// built after another, the next flush's batch). Each kind keeps a bounded
// amount.

namespace tessarin::ui::detail {

// This thread's spare T (one per T), or null while the thread's spares are
// being destroyed: what is freed after them (held by a static object) goes
// back to the system.
template <class T>
T* thread_spare() {
    thread_local bool gone = false;
    struct Owner {
        T value;
        ~Owner() { gone = true; }
    };
    if (gone) return nullptr;
    thread_local Owner owner;
    return &owner.value;
}

}  // namespace tessarin::ui::detail
