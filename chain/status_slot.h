// The latest status snapshot, handed from the audio thread to a view's thread
// without a lock: one writer, any number of readers (a sequence lock over the
// snapshot's words, all of them atomics ordered without fences, which the
// thread checker follows). Publish never waits and makes no system call; a read
// that overlaps a publish is retried a few times and otherwise given up, so
// a reader never sees a torn snapshot and never blocks the writer.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "boundary/status_snapshot.h"

namespace zk {

class StatusSlot {
public:
    StatusSlot() = default;
    // Shared by address between the threads.
    StatusSlot(const StatusSlot&) = delete;
    StatusSlot& operator=(const StatusSlot&) = delete;

    // The writer's thread only (the audio thread).
    void Publish(const StatusSnapshot& snapshot) {
        uint32_t words[kWords];
        std::memcpy(words, &snapshot, sizeof words);
        const uint32_t sequence = sequence_.load(std::memory_order_relaxed);
        sequence_.store(sequence + 1, std::memory_order_relaxed);  // odd: a publish is under way
        // Each word released: a reader that sees it sees the odd count before it.
        for (int i = 0; i < kWords; ++i) words_[i].store(words[i], std::memory_order_release);
        sequence_.store(sequence + 2, std::memory_order_release);
    }

    // Any thread. False, leaving `snapshot` alone, before the first publish or
    // when every try overlapped one (the next read will do).
    bool Read(StatusSnapshot& snapshot) const {
        for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
            const uint32_t before = sequence_.load(std::memory_order_acquire);
            if (before == 0) return false;
            if ((before & 1u) != 0) continue;
            uint32_t words[kWords];
            // Acquired, so that the count read after them is at least the one of any publish they come from.
            for (int i = 0; i < kWords; ++i) words[i] = words_[i].load(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) != before) continue;
            std::memcpy(&snapshot, words, sizeof words);
            return true;
        }
        return false;
    }

    // How many snapshots were published (any thread): a reader can tell a new one.
    uint32_t Published() const { return sequence_.load(std::memory_order_acquire) / 2; }

private:
    static_assert(std::is_trivially_copyable<StatusSnapshot>::value, "copied as words");
    static_assert(sizeof(StatusSnapshot) % sizeof(uint32_t) == 0, "copied as whole words");
    static_assert(std::atomic<uint32_t>::is_always_lock_free, "the audio thread cannot wait");
    static constexpr int kWords = static_cast<int>(sizeof(StatusSnapshot) / sizeof(uint32_t));
    static constexpr int kReadAttempts = 8;

    std::atomic<uint32_t> sequence_{0};  // twice the publishes, plus one while one is under way
    std::atomic<uint32_t> words_[kWords] = {};
};

}  // namespace zk
