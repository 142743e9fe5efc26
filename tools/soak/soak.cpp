// zkchord-soak: streams minutes of audio at 44.1 kHz through one machine of the
// built plug-in library, as a host does, and checks that it stays healthy.
//
// The input is a harmonic tone whose pitch glides from note to note, with a
// little noise and a pause now and then. Every block has a new length (1 to
// 1024 samples, one in eight in stereo) and a parameter update in which every
// byte is written, as hosts do: a few new in-range values, no-values elsewhere.
// The track count changes every ten seconds. All of it comes from one seed.
//
// Fails (exit 1) when an output sample is not finite, when the machine is
// silent in more than half of the blocks, when GetDelay leaves 2048, when the
// heap in use changes after the warm-up, or when the peak or the anonymous
// resident size grows after it by more than the margin (default 512 KiB).
//
// With --unpumped-window the status window is open the whole time and its
// messages are never handled, as on a host thread without a message loop.
//
// Usage: zkchord-soak [--minutes M] [--seconds S] [--seed N] [--margin-kib K] [--unpumped-window]

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/plugin_library.h"
#include "host/stand_in_host.h"
#include "boundary/parameters.h"

namespace {

constexpr int32_t kSampleRate = 44100;
constexpr int32_t kLargestBlock = 1024;
constexpr int32_t kLatency = 2048;
constexpr double kTwoPi = 6.283185307179586;

// SplitMix64: the same numbers on every platform and library.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int32_t Below(int32_t n) { return static_cast<int32_t>(Next() % static_cast<uint64_t>(n)); }
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

private:
    uint64_t state_;
};

// A sung-like line: three partials gliding to a new note every 0.2 to 0.8 s,
// noise at about -47 dB below full scale, a pause of half a second every 7 s.
class Singer {
public:
    explicit Singer(Random& random) : random_(random) {}

    float Next() {
        if (--untilNextNote_ <= 0) {
            targetHz_ = 110.0 * std::pow(2.0, random_.Below(25) / 12.0);  // A2 .. A4
            untilNextNote_ = kSampleRate / 5 + random_.Below(kSampleRate * 3 / 5);
        }
        hz_ += (targetHz_ - hz_) * 0.002;  // a glide of a few milliseconds
        phase_ += kTwoPi * hz_ / kSampleRate;
        if (phase_ > kTwoPi) phase_ -= kTwoPi;
        const bool pause = (sample_++ % (7 * kSampleRate)) < kSampleRate / 2;
        const double tone = 8000.0 * (std::sin(phase_) + 0.5 * std::sin(2.0 * phase_) +
                                      0.33 * std::sin(3.0 * phase_) + 0.25 * std::sin(4.0 * phase_));
        const double noise = 150.0 * (2.0 * random_.Unit() - 1.0);
        return static_cast<float>(pause ? noise : tone + noise);
    }

private:
    Random& random_;
    double hz_ = 220.0;
    double targetHz_ = 220.0;
    double phase_ = 0.0;
    int32_t untilNextNote_ = 0;
    uint64_t sample_ = 0;
};

// A valid note code: octave 0 to 9 in the high nibble, semitone 1 to 12 in the low.
uint8_t NoteCode(Random& random) {
    return static_cast<uint8_t>(16 * (3 + random.Below(4)) + 1 + random.Below(12));
}

// One to three parameters get a new value; every other byte stays its no-value.
zk::ParameterUpdate NextUpdate(Random& random) {
    zk::ParameterUpdate update;
    const int changes = 1 + random.Below(3);
    for (int c = 0; c < changes; ++c) {
        const int which = random.Below(12);
        const int track = random.Below(zk::kMaxTracks);
        switch (which) {
            case 0: update.global.pitchDtct = random.Below(10) == 0 ? 0 : 1; break;
            case 1: update.global.mode = static_cast<uint8_t>(random.Below(2)); break;
            case 2: update.global.root = static_cast<uint8_t>(random.Below(12)); break;
            case 3: update.global.scale = static_cast<uint8_t>(random.Below(8)); break;
            case 4: update.global.scaleShift = static_cast<uint8_t>(random.Below(8)); break;
            case 5: update.global.vonkHack = static_cast<uint8_t>(random.Below(2)); break;
            case 6:  // rarely: a base note re-seeds the tracker, or turns it off
                if (random.Below(8) == 0) update.global.baseNote = random.Below(4) == 0 ? zk::kNoteOff : NoteCode(random);
                break;
            case 7:
            case 8:
                update.tracks[track].note = random.Below(10) == 0 ? zk::kNoteOff : NoteCode(random);
                break;
            case 9: update.tracks[track].velocity = static_cast<uint8_t>(random.Below(129)); break;
            default: update.tracks[track].detune = static_cast<uint8_t>(random.Below(129)); break;
        }
    }
    return update;
}

long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}

// Resident memory that is not backed by a file (heap, stack, the machine):
// resident minus shared pages of /proc/self/statm. Code pages that a path
// touches for the first time are file-backed and not counted. Read with plain
// system calls: a stdio stream would allocate its buffer.
long AnonymousResidentKiB() {
    char text[128] = {};
    const int file = ::open("/proc/self/statm", O_RDONLY);
    if (file < 0) return 0;
    const ssize_t length = ::read(file, text, sizeof text - 1);
    ::close(file);
    long pages = 0, resident = 0, shared = 0;
    if (length <= 0 || std::sscanf(text, "%ld %ld %ld", &pages, &resident, &shared) != 3) return 0;
    return (resident - shared) * (sysconf(_SC_PAGESIZE) / 1024);
}

size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct Options {
    double seconds = 3600.0;
    uint64_t seed = 20240601;
    long marginKiB = 512;
    bool unpumpedWindow = false;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--unpumped-window") {
            options.unpumpedWindow = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (name == "--minutes") {
            options.seconds = 60.0 * std::atof(value);
        } else if (name == "--seconds") {
            options.seconds = std::atof(value);
        } else if (name == "--seed") {
            options.seed = std::strtoull(value, nullptr, 10);
        } else if (name == "--margin-kib") {
            options.marginKiB = std::atol(value);
        } else {
            return false;
        }
    }
    return options.seconds > 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--minutes M] [--seconds S] [--seed N] [--margin-kib K] [--unpumped-window]\n", argv[0]);
        return 2;
    }
    zk::PluginLibrary library;
    std::string error;
    if (!library.Open(zk::DefaultPluginPath(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    const uint64_t total = static_cast<uint64_t>(options.seconds * kSampleRate);
    // Memory is compared from the end of the warm-up on: one minute of audio, or
    // half of a shorter run.
    const uint64_t warmUp = std::min<uint64_t>(60ull * kSampleRate, total / 2);
    const uint64_t reportEvery = 60ull * kSampleRate;

    zk::HostSession session(library, kSampleRate);
    if (!session.Create()) {
        std::fprintf(stderr, "CreateMachine gave no machine\n");
        return 1;
    }
    session.Init(0);
    session.SetTrackCount(3);
    // A host that opens the status window on a thread that never handles its messages.
    if (options.unpumpedWindow) session.machine->Command(0);

    Random random(options.seed);
    Singer singer(random);
    std::vector<float> buffer(2 * kLargestBlock);
    uint64_t done = 0, blocks = 0, audibleBlocks = 0, nonFinite = 0, updates = 0, trackCounts = 0;
    uint64_t nextReport = reportEvery, nextTrackCount = 10ull * kSampleRate;
    float loudest = 0.0f;
    long warmPeakKiB = 0, warmAnonymousKiB = 0;
    size_t warmHeap = 0;
    bool warmTaken = false;
    int delay = 0;
    const auto start = std::chrono::steady_clock::now();

    std::printf("soak: %.1f minutes of audio at %d Hz through one machine, seed %" PRIu64 "\n",
                options.seconds / 60.0, kSampleRate, options.seed);
    while (done < total) {
        const int32_t count = static_cast<int32_t>(
            std::min<uint64_t>(1 + random.Below(kLargestBlock), total - done));
        const bool stereo = random.Below(8) == 0;
        if (done >= nextTrackCount) {
            session.SetTrackCount(1 + random.Below(zk::kMaxTracks));
            nextTrackCount += 10ull * kSampleRate;
            ++trackCounts;
        }
        session.Apply(NextUpdate(random));
        ++updates;
        for (int32_t i = 0; i < count; ++i) {
            const float sample = singer.Next();
            if (stereo) {
                buffer[2 * i] = sample;
                buffer[2 * i + 1] = -sample;
            } else {
                buffer[i] = sample;
            }
        }
        const bool audible = stereo ? session.ProcessStereo(buffer.data(), count)
                                    : session.ProcessMono(buffer.data(), count);
        for (int32_t i = 0; i < count * (stereo ? 2 : 1); ++i) {
            if (!std::isfinite(buffer[i])) {
                ++nonFinite;
            } else {
                loudest = std::max(loudest, std::fabs(buffer[i]));
            }
        }
        audibleBlocks += audible ? 1 : 0;
        ++blocks;
        done += static_cast<uint64_t>(count);

        if (!warmTaken && done >= warmUp) {
            warmPeakKiB = PeakResidentKiB();
            warmAnonymousKiB = AnonymousResidentKiB();
            warmHeap = HeapInUse();
            warmTaken = true;
        }
        if (done >= nextReport || done == total) {
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("  %7.2f min of audio  %7.1f s wall  peak RSS %6ld KiB  anonymous RSS %6ld KiB  heap %8zu B\n",
                        static_cast<double>(done) / kSampleRate / 60.0, wall, PeakResidentKiB(),
                        AnonymousResidentKiB(), HeapInUse());
            std::fflush(stdout);
            while (nextReport <= done) nextReport += reportEvery;
        }
    }
    delay = session.Extension() != nullptr ? session.Extension()->GetDelay() : -1;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long endPeakKiB = PeakResidentKiB();
    const long endAnonymousKiB = AnonymousResidentKiB();
    const size_t endHeap = HeapInUse();
    session.Destroy();

    const double audioSeconds = static_cast<double>(done) / kSampleRate;
    const double audibleShare = blocks > 0 ? static_cast<double>(audibleBlocks) / static_cast<double>(blocks) : 0.0;
    std::printf("soak: %.2f h of audio (%" PRIu64 " samples, %" PRIu64 " blocks, %" PRIu64
                " parameter updates, %" PRIu64 " track-count changes) in %.1f s, %.0fx real time\n",
                audioSeconds / 3600.0, done, blocks, updates, trackCounts, wall,
                wall > 0.0 ? audioSeconds / wall : 0.0);
    std::printf("soak: non-finite output samples %" PRIu64 ", audible blocks %.1f%%, loudest %.1f, GetDelay %d\n",
                nonFinite, 100.0 * audibleShare, static_cast<double>(loudest), delay);
    std::printf("soak: after the warm-up and at the end: peak RSS %ld -> %ld KiB, anonymous RSS %ld -> %ld KiB, "
                "heap in use %zu -> %zu B\n",
                warmPeakKiB, endPeakKiB, warmAnonymousKiB, endAnonymousKiB, warmHeap, endHeap);

    bool ok = true;
    const auto fail = [&ok](const char* what) {
        std::printf("soak: FAILED: %s\n", what);
        ok = false;
    };
    if (nonFinite != 0) fail("output samples that are not finite");
    if (audibleShare < 0.5) fail("the machine was silent in more than half of the blocks");
    if (delay != kLatency) fail("GetDelay is not 2048");
    if (endHeap != warmHeap) fail("the heap in use changed after the warm-up");
    if (endPeakKiB - warmPeakKiB > options.marginKiB) fail("the peak resident size grew after the warm-up");
    if (endAnonymousKiB - warmAnonymousKiB > options.marginKiB) fail("the anonymous resident size grew after the warm-up");
    if (ok) std::printf("soak: passed\n");
    return ok ? 0 : 1;
}
