// One voice of the live engine: the input resynthesised at the voice's own
// period (TD-PSOLA). The voice walks the input's marks in mark phase (mark
// index plus fraction), 1/ratio marks per output grain; each grain's content
// time is its phase's place between the two marks around it, its centre that
// time plus the latency, so that the output lies exactly the latency behind
// the input. A grain is a two-period Hann window over the input around those
// two marks, crossfaded by the phase's fraction; at unison every grain lies on
// one mark and the voice is the input delayed. The grains keep the input's
// formants. Input positions are read with cubic interpolation.
//
// The voice fades in and out with a 5 ms raised cosine when the input turns
// voiced or unvoiced, or the voice is switched on or off.
//
// Real-time safe: no allocation, lock or system call.
#pragma once

#include <cstdint>

#include "dsp/live_ring.h"
#include "dsp/pitch_marks.h"

namespace zk {

namespace live {
// Room for every grain a voice can have: 2 * highest ratio + 1 still sounding
// at a call's start, and those started within it (a call is at most one 2 ms
// hop: hop * highest pitch * highest ratio + 1, 14 at 1600 Hz), with room for
// marks closer than a period. Never full, so that a grain never waits for a
// slot and the samples do not depend on how the calls are cut.
constexpr int32_t kGrainsPerVoice = 32;
constexpr double kLowestRatio = 0.25;
constexpr double kHighestRatio = 4.0;
constexpr double kFadeSeconds = 0.005;
}  // namespace live

class PsolaVoice {
public:
    PsolaVoice() { Reset(); }
    // A voice's grains point into its own stream; a copy would be a second voice by accident.
    PsolaVoice(const PsolaVoice&) = delete;
    PsolaVoice& operator=(const PsolaVoice&) = delete;

    // Silent, no grains.
    void Reset();

    // Writes the voice's output samples from output position `from` (the
    // position of the input sample taken at the same time) into out[0..count):
    // `input` must hold the input up to from + count - 1 and the tracker's state
    // be that of `from`. `ratio` (clamped to 0.25..4) is the voice's period
    // shift: output pitch over input pitch; 0 or not finite fades the voice out.
    // Returns false, writing nothing, when the voice is silent throughout.
    bool Render(const LiveRing& input, const PitchMarkTracker& tracker, double ratio, int64_t from,
                int32_t count, float* out);

private:
    struct Grain {
        int64_t first;            // the first output position
        int64_t next;             // the next output position to render
        int64_t end;              // one past the last
        float angleFirst;         // half the window's angle at `first`
        float angleStep;          // ... its step per sample
        int64_t offsetBefore;     // input position of output position n: n + offset - 1 .. + 2
        int64_t offsetAfter;
        float tapsBefore[4];      // cubic interpolation taps, the crossfade's weight included
        float tapsAfter[4];
    };

    // Starts the grain of phase_ if it begins before `end`; false when it does not yet.
    bool Spawn(const PitchMarkTracker& tracker, double period, int64_t from, int64_t end);
    void RenderGrain(Grain& grain, const LiveRing& input, int64_t from, int64_t end, float* out) const;
    // The raised-cosine fade over out[0..count), towards 1 when `wanted`, else 0.
    void Fade(bool wanted, int32_t fadeLength, int32_t count, float* out);

    bool active_;         // grains are being made (the fade is above 0 or rising)
    double phase_;        // mark phase of the next grain's content
    int64_t run_;         // the run of marks phase_ counts in
    double lastContent_;  // the content time of the last grain
    double ratio_;        // the last valid ratio, kept while fading out
    int32_t fadePosition_;  // 0 (silent) .. fade length (full)
    int32_t grainCount_;
    Grain grains_[live::kGrainsPerVoice];
};

}  // namespace zk
