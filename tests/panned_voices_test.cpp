// Panned voices through the signal path: ProcessPanned against ProcessMono of
// a path with the same settings, on a harmonic tone in PitchShift mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "allocation_counter.h"
#include "audio_signals.h"
#include "dsp/frame_host.h"
#include "dsp/panned_output.h"
#include "dsp/signal_path.h"
#include "tests/signal_path_access.h"

namespace zk {
namespace {

constexpr int32_t kRate = 44100;
// Not a multiple of the 300-sample host block: 54 full blocks cover 16200 samples and the last
// carries 184, so a short block is exercised too.
constexpr size_t kLength = 16384;
// A pan p from -1 to 1 stands for the angle (p + 1) * pi/4, its cosine being the left gain and its
// sine the right. Pan -0.5 gives pi/8, hence kQuarterPi / 2 in the cases below.
constexpr double kQuarterPi = 0.78539816339744830962;

// The path is driven from one thread here, so the lock calls can be empty.
class PlainHost final : public FrameHost {
public:
    void LockState() override {}
    void UnlockState() override {}
    void RequestStatusRefresh() override {}
    int32_t SampleRate() override { return kRate; }
};

// A path tracking its input, in PitchShift mode, with a voice at each of `voiceHz`
// (0 leaves that voice off).
std::unique_ptr<SignalPath> MakePath(const std::vector<float>& voiceHz) {
    auto path = std::make_unique<SignalPath>();
    // The resets come before the settings and frequencies are written, so that they cannot undo
    // them.
    path->ResetStream();
    path->ResetSharedState();
    SignalPathTestAccess::SettingsOf(*path) = Settings{1, 0, 0, 0, 0, 0, nullptr, 0};
    // The aggregate above leaves the scale's offset pointer null, so SelectScale has to follow it.
    SelectScale(SignalPathTestAccess::SettingsOf(*path), 0);
    path->SetTrackCount(static_cast<int32_t>(voiceHz.size()));
    // Written straight into the voice table instead of through note bytes, so a voice can sit at a
    // frequency such as 277.18 Hz exactly as given.
    for (size_t v = 0; v < voiceHz.size(); ++v) SignalPathTestAccess::VoicesOf(*path).voiceFrequency[v] = voiceHz[v];
    return path;
}

std::vector<float> Input() { return test::HarmonicTone(kRate, 220.0, 8000.0, kLength); }

// ProcessMono in host blocks of 300 samples (chunks of 256 inside).
std::vector<float> Mono(const std::vector<float>& voiceHz) {
    auto path = MakePath(voiceHz);
    PlainHost host;
    std::vector<float> samples = Input();
    for (size_t done = 0; done < samples.size(); done += 300) {
        const auto count = static_cast<int32_t>(std::min<size_t>(300, samples.size() - done));
        path->ProcessMono(samples.data() + done, count, kModeWork, host);
    }
    return samples;
}

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

Stereo Panned(const std::vector<float>& voiceHz, const std::vector<double>& pans) {
    auto path = MakePath(voiceHz);
    auto second = std::make_unique<PannedOutput>();
    second->ResetStream();
    for (size_t v = 0; v < pans.size(); ++v) second->pans.Set(static_cast<int32_t>(v), pans[v]);
    PlainHost host;
    const std::vector<float> input = Input();
    Stereo out{std::vector<float>(kLength), std::vector<float>(kLength)};
    // The same block sizes as in Mono, so both runs are cut at the same samples and can be
    // compared bit for bit.
    for (size_t done = 0; done < input.size(); done += 300) {
        const auto count = static_cast<int32_t>(std::min<size_t>(300, input.size() - done));
        path->ProcessPanned(input.data() + done, out.left.data() + done, out.right.data() + done, count,
                            kModeWork, host, *second);
    }
    return out;
}

float Peak(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    return peak;
}

// Largest |a - b * gain| relative to the peak of b.
double Deviation(const std::vector<float>& a, const std::vector<float>& b, double gain) {
    // With a gain of 0 this checks that `a` itself is close to silence, while the scale still
    // comes from `b`. The peak of `b` is the divisor, so `b` must not be silent.
    double worst = 0.0;
    for (size_t n = 0; n < a.size(); ++n) worst = std::max(worst, std::fabs(a[n] - b[n] * gain));
    return worst / Peak(b);
}

bool BitIdentical(const std::vector<float>& a, const std::vector<float>& b) {
    // The size test comes first to keep memcmp inside both buffers. Comparing bytes is stricter
    // than ==, since 0.0 and -0.0 differ here.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

const std::vector<float> kChord{277.18f, 330.0f, 440.0f};

TEST(PannedVoices, EachSideIsTheMonoOutputTimesItsConstantPowerGain) {
    const std::vector<float> mono = Mono(kChord);
    // A silent reference would leave Deviation dividing by 0, so the test stops here in that case.
    ASSERT_GT(Peak(mono), 1000.0f) << "the voices sound";
    struct Case {
        double pan;
        double left;  // cos theta
        double right;  // sin theta
    };
    const Case cases[] = {
        {-1.0, 1.0, 0.0},
        {-0.5, std::cos(kQuarterPi / 2), std::sin(kQuarterPi / 2)},
        {0.0, std::sqrt(0.5), std::sqrt(0.5)},
        {0.5, std::cos(3 * kQuarterPi / 2), std::sin(3 * kQuarterPi / 2)},
        {1.0, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pan);
        // One pan for the whole chord lets the gain factor out of the sum over the voices. With
        // different pans per voice no single gain would relate a side to the mono output.
        const Stereo out = Panned(kChord, {c.pan, c.pan, c.pan});
        EXPECT_LT(Deviation(out.left, mono, c.left), 1e-5);
        EXPECT_LT(Deviation(out.right, mono, c.right), 1e-5);
    }
}

TEST(PannedVoices, HardPansAndTheCentreAreExact) {
    const std::vector<float> mono = Mono(kChord);
    const std::vector<float> silence(kLength, 0.0f);
    // Hard left: the left side takes every term at gain 1, the mono sums bit for bit.
    const Stereo left = Panned(kChord, {-1.0, -1.0, -1.0});
    EXPECT_TRUE(BitIdentical(left.left, mono));
    EXPECT_TRUE(BitIdentical(left.right, silence));
    const Stereo right = Panned(kChord, {1.0, 1.0, 1.0});
    EXPECT_TRUE(BitIdentical(right.right, mono));
    EXPECT_TRUE(BitIdentical(right.left, silence));
    // The centre: both sides alike, -3 dB.
    const Stereo centre = Panned(kChord, {0.0, 0.0, 0.0});
    EXPECT_TRUE(BitIdentical(centre.left, centre.right));
    EXPECT_NEAR(20.0 * std::log10(Peak(centre.left) / Peak(mono)), -3.0103, 0.01);
}

// Voice 1 hard left and voice 3 hard right: each side is the mono output of its voice
// alone, so neither voice reaches the other side.
TEST(PannedVoices, AVoiceHardLeftIsAbsentFromTheRightAndViceVersa) {
    const Stereo out = Panned({277.18f, 0.0f, 440.0f}, {-1.0, 0.0, 1.0});
    // The voices that are off stay in the list at frequency 0, so the track count is 3 in both
    // runs and the sounding voice keeps its index.
    const std::vector<float> firstAlone = Mono({277.18f, 0.0f, 0.0f});
    const std::vector<float> thirdAlone = Mono({0.0f, 0.0f, 440.0f});
    ASSERT_GT(Deviation(firstAlone, thirdAlone, 1.0), 0.5) << "the two voices differ";
    // Compared by value, so zeros of opposite sign count as equal, unlike in BitIdentical.
    EXPECT_TRUE(std::equal(out.left.begin(), out.left.end(), firstAlone.begin()));
    EXPECT_TRUE(std::equal(out.right.begin(), out.right.end(), thirdAlone.begin()));
}

TEST(PannedVoices, PansOutsideTheRangeAreClampedAndMirrorPansSwapTheGains) {
    PanGains gains;
    gains.Set(0, -3.0).Set(1, 2.0).Set(2, std::nan("")).Set(3, 0.3).Set(4, -0.3);
    EXPECT_EQ(gains.left[0], 1.0);
    EXPECT_EQ(gains.right[0], 0.0);
    // An exact 0 is required. The cosine of pi/2 in double is about 6e-17, so a gain taken from
    // the angle alone would not pass.
    EXPECT_EQ(gains.left[1], 0.0);
    EXPECT_EQ(gains.right[1], 1.0);
    // A NaN pan has to give both sides the same gain, which a plain clamp by comparisons does not
    // ensure.
    EXPECT_EQ(gains.left[2], gains.right[2]);
    // Compared without a tolerance: mirrored pans must produce the very same two numbers, swapped.
    EXPECT_EQ(gains.left[3], gains.right[4]);
    EXPECT_EQ(gains.right[3], gains.left[4]);
    EXPECT_NEAR(gains.left[3] * gains.left[3] + gains.right[3] * gains.right[3], 1.0, 1e-15);
}

TEST(PannedVoices, ProcessingAllocatesNothingInAnyMode) {
    auto path = MakePath(kChord);
    auto second = std::make_unique<PannedOutput>();
    second->ResetStream();
    PlainHost host;
    const std::vector<float> input = Input();
    std::vector<float> left(kLength), right(kLength);
    // Taken after the path, the output state and the buffers exist, so an allocation counted from
    // here on belongs to ProcessPanned.
    const long before = test::AllocationCount();
    // Work mode comes again at the end so that the return from the silent and idle modes is
    // covered as well.
    for (int32_t mode : {kModeWork, kModeSilence, kModeIdle, kModeSilentTrue, kModeWork}) {
        path->ProcessPanned(input.data(), left.data(), right.data(), 4096, mode, host, *second);
    }
    EXPECT_EQ(test::AllocationCount(), before);
}

// Silence mode hears zeros whatever `heard` holds, as ProcessMono's does.
TEST(PannedVoices, SilenceModeHearsZerosAndLeftMayBeTheInput) {
    auto path = MakePath(kChord);
    auto second = std::make_unique<PannedOutput>();
    second->ResetStream();
    auto twin = MakePath(kChord);
    PlainHost host;
    std::vector<float> samples = Input();
    std::vector<float> right(kLength);
    // Input and left output are the same buffer, so the path must have read a sample before the
    // left side overwrites it.
    path->ProcessPanned(samples.data(), samples.data(), right.data(), 8192, kModeWork, host, *second);
    path->ProcessPanned(samples.data() + 8192, samples.data() + 8192, right.data() + 8192, 8192,
                        kModeSilence, host, *second);
    std::vector<float> mono = Input();
    // The twin goes through the same two modes in the same order, because what the first half
    // leaves in a path can still sound in the second.
    twin->ProcessMono(mono.data(), 8192, kModeWork, host);
    twin->ProcessMono(mono.data() + 8192, 8192, kModeSilence, host);
    // No pans were set, so the reset output state is expected to be centred, which is a gain of
    // sqrt(0.5) on both sides.
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), mono.begin(),
                           [](float a, float b) { return std::fabs(a - b * std::sqrt(0.5f)) <= 0.05f; }));
    EXPECT_GT(Peak(mono), 1000.0f);
}

}  // namespace
}  // namespace zk
