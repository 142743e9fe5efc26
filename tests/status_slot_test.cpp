#include "chain/status_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "chain/status_pacer.h"

namespace zk {
namespace {

// Every field a function of `n`, so that a mix of two publishes shows.
StatusSnapshot Numbered(int32_t n) {
    StatusSnapshot s{};
    s.pitchDetect = n;
    s.mode = n + 1;
    s.root = n + 2;
    s.scale = n + 3;
    s.scaleShift = n + 4;
    s.vonkHack = n + 5;
    s.currentHz = static_cast<float>(n);  // exact below 2^24
    s.detectedNote = -n;
    s.trackCount = n + 6;
    for (int k = 0; k < kSnapshotNoteCount; ++k) s.notes[k] = n * 3 + k;
    return s;
}

TEST(StatusSlot, HoldsNothingBeforeTheFirstPublishThenTheLatestSnapshot) {
    StatusSlot slot;
    StatusSnapshot read = Numbered(7);
    EXPECT_FALSE(slot.Read(read));
    EXPECT_TRUE(SameStatus(read, Numbered(7))) << "a failed read leaves the snapshot alone";
    EXPECT_EQ(slot.Published(), 0u);
    for (int32_t n : {1, 2, 1000}) {
        slot.Publish(Numbered(n));
        ASSERT_TRUE(slot.Read(read));
        EXPECT_TRUE(SameStatus(read, Numbered(n))) << n;
    }
    EXPECT_EQ(slot.Published(), 3u);
}

// The audio thread publishing as fast as it can, a view's thread reading as
// fast as it can: every snapshot read is one that was published whole, and
// none older than one read before.
TEST(StatusSlot, AReaderNeverSeesATornOrOlderSnapshotWhileTheWriterPublishes) {
    // The writer goes on past kPublishes until the reader has read kLeastReads
    // times (a loaded machine may start the reader late), up to kMostPublishes.
    constexpr int32_t kPublishes = 200000;
    constexpr int32_t kMostPublishes = 100000000;
    constexpr int64_t kLeastReads = 1000;
    StatusSlot slot;
    std::atomic<bool> done{false};
    std::atomic<int64_t> reads{0};
    int64_t torn = 0;
    int64_t backwards = 0;
    std::thread reader([&] {
        int32_t last = 0;
        StatusSnapshot s{};
        while (!done.load(std::memory_order_acquire)) {
            if (!slot.Read(s)) continue;
            reads.fetch_add(1, std::memory_order_relaxed);
            const int32_t n = s.pitchDetect;
            if (!SameStatus(s, Numbered(n))) ++torn;
            if (n < last) ++backwards;
            last = n;
        }
    });
    int32_t published = 0;
    while (published < kPublishes ||
           (reads.load(std::memory_order_relaxed) < kLeastReads && published < kMostPublishes)) {
        slot.Publish(Numbered(++published));
    }
    done.store(true, std::memory_order_release);
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_GE(reads.load(), kLeastReads);
    StatusSnapshot last{};
    ASSERT_TRUE(slot.Read(last));
    EXPECT_TRUE(SameStatus(last, Numbered(published)));
    EXPECT_EQ(slot.Published(), static_cast<uint32_t>(published));
}

}  // namespace
}  // namespace zk
