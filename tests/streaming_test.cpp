// Streaming through the rings: frame timing, latency, work modes, stereo,
// chunking, Reset, the audibility threshold, the whole chain, and allocation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "allocation_counter.h"
#include "machine_fixture.h"
#include "audio_signals.h"

namespace zk {
namespace {

using test::MakeMachine;

// A spectral stage that hands the analysed spectrum straight back, so that the
// chain from input to output can be seen without the voices.
auto CopyStage(ChordMachine& machine) {
    // The lambda holds the machine by reference, so it must not outlive it. StreamWithCopy makes a
    // new one for each chunk and uses it within the same call.
    return [&machine] {
        std::copy(std::begin(machine.signalPath.frameSpectrum), std::end(machine.signalPath.frameSpectrum),
                  machine.signalPath.outputSpectrum);
    };
}

// Feeds `input` through the machine in blocks, using the copying stage.
std::vector<float> StreamWithCopy(ChordMachine& machine, const std::vector<float>& input, int block) {
    // The machine works in place, so the input is copied first and each chunk is overwritten by
    // its own output.
    std::vector<float> output(input);
    for (size_t done = 0; done < output.size(); done += static_cast<size_t>(block)) {
        // The last block may be short: 16384 samples in blocks of 1000 end with one of 384.
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), output.size() - done));
        // No chunk is longer than 256 samples. A block of 1000 goes in as 256, 256, 256 and 232,
        // so chunk edges need not fall on frame edges.
        for (int start = 0; start < n; start += 256) {
            machine.signalPath.ProcessChunkWith(output.data() + done + start, std::min(256, n - start),
                                     CopyStage(machine));
        }
    }
    return output;
}

TEST(Streaming, FramesRunAt2048AndEvery256SamplesAfter) {
    auto machine = MakeMachine();
    int frames = 0;
    auto counting = [&frames] { ++frames; };
    std::vector<float> samples(256, 1.0f);
    // 2047 samples run no frame; the 2048th runs the first.
    machine->signalPath.ProcessChunkWith(samples.data(), 255, counting);
    // 255 + 7 * 256 = 2047, one sample short of the first frame.
    for (int i = 0; i < 7; ++i) machine->signalPath.ProcessChunkWith(samples.data(), 256, counting);
    EXPECT_EQ(frames, 0);
    machine->signalPath.ProcessChunkWith(samples.data(), 1, counting);
    EXPECT_EQ(frames, 1);
    // This brings the total to 2303. The second frame is due at 2048 + 256 = 2304, which the next
    // single sample reaches.
    machine->signalPath.ProcessChunkWith(samples.data(), 255, counting);
    EXPECT_EQ(frames, 1);
    machine->signalPath.ProcessChunkWith(samples.data(), 1, counting);
    EXPECT_EQ(frames, 2);
    // 2560 more samples are ten steps of 256, so ten frames join the two already counted.
    for (int i = 0; i < 10; ++i) machine->signalPath.ProcessChunkWith(samples.data(), 256, counting);
    EXPECT_EQ(frames, 12);
    // A fill of 2048 or more would mean that a frame was due and had not been run.
    EXPECT_LE(machine->signalPath.inputRing.Fill(), 2047);
}

TEST(Streaming, TheFirst2048OutputSamplesAreExactlyZero) {
    auto machine = MakeMachine();
    // The input is loud from its first sample, so any of it leaking through before the delay has
    // passed would show as a non-zero output.
    std::vector<float> loud(2048, 20000.0f);
    std::vector<float> output = StreamWithCopy(*machine, loud, 256);
    for (float s : output) ASSERT_EQ(s, 0.0f);
    std::vector<float> block(256, 20000.0f);
    // An empty call reports nothing audible, even straight after loud input.
    EXPECT_FALSE(machine->ProcessMono(block.data(), 0, 3));
}

TEST(Streaming, WholeChainReturnsASteadyInputDelayedBy2048AndScaledBy0_7496) {
    auto machine = MakeMachine();
    const std::vector<float> input = test::Sine(44100, 1000.0, 8000.0, 16384);
    // Blocks of 1000 end in chunks of 232, so the steady result must also hold when frames fall
    // due in the middle of a chunk.
    const std::vector<float> output = StreamWithCopy(*machine, input, 1000);
    double worst = 0.0;
    // Once eight frames overlap (from 2048 + 1792 on), every sample is the scaled input.
    for (size_t p = 2048 + 2048; p < output.size(); ++p) {
        worst = std::max(worst, std::fabs(output[p] - 0.7496 * input[p - 2048]));
    }
    // The limit is 0.8 on an amplitude of 8000. Writing the scale with four decimals can by itself
    // account for up to 0.00005 * 8000 = 0.4 of it.
    EXPECT_LT(worst, 8000.0 * 1e-4);
}

TEST(Streaming, WorkModes) {
    // bufferKept tells whether the 0.5 put in is still there after the call. Where the stream
    // advances, the buffer receives the zeros of the first 2048 output samples instead, which is
    // also why modes 2, 3 and 7 report false here.
    struct Case { int32_t mode; bool expectedResult; bool bufferKept; bool streamAdvances; };
    const Case cases[] = {
        {0, false, true, false}, {1, true, true, false}, {2, false, false, true}, {3, false, false, true},
        {7, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto machine = MakeMachine();
        std::vector<float> block(300, 0.5f);
        EXPECT_EQ(machine->ProcessMono(block.data(), 300, c.mode), c.expectedResult);
        EXPECT_EQ(block[10] == 0.5f, c.bufferKept);
        // 300 samples are too few for a frame, so all of them are still waiting in the input ring.
        EXPECT_EQ(machine->signalPath.inputRing.Fill(), c.streamAdvances ? 300 : 0);
        // The same machine goes on, but 600 samples in total are still below 2048, so the output
        // remains zero. Element 11 belongs to the second channel.
        std::vector<float> pairs(600, 0.5f);
        EXPECT_EQ(machine->ProcessStereo(pairs.data(), 300, c.mode), c.expectedResult);
        EXPECT_EQ(pairs[11] == 0.5f, c.bufferKept);
    }
}

// A machine tracking its input with one voice a fifth above a 220 Hz tone (E4 at 330 Hz),
// set through its tables as a host sets it, so that what it hears shows in what it returns.
test::MachinePtr SoundingMachine() {
    auto machine = MakeMachine();
    // The machine keeps a pointer to this, so it has to outlive the function. Being static, it is
    // shared by every machine made here.
    static HostInfo info{0, 0, 44100};
    machine->hostInfo = &info;
    machine->SetTrackCount(1);
    machine->globalParams = GlobalParams{1, 0, 0, 0, 0, 0, kNoteNoValue};
    machine->trackParams[0] = TrackParams{0x45, 128, 64};
    machine->ApplyParameters();
    return machine;
}

// Returns the largest magnitude, or 0 for an empty vector. A NaN is passed over, because std::max
// keeps its first argument when the comparison fails.
float Loudest(const std::vector<float>& samples) {
    float loudest = 0.0f;
    for (float s : samples) loudest = std::max(loudest, std::fabs(s));
    return loudest;
}

TEST(Streaming, SilenceModeFeedsZerosButReturnsPendingOutput) {
    const std::vector<float> input = test::HarmonicTone(44100, 220.0, 8000.0, 16384);
    auto silenced = SoundingMachine();
    auto zeroed = SoundingMachine();
    // Both machines get the same 8192 samples, which is 1 + 6144 / 256 = 25 frames, so they enter
    // the comparison in the same state with output still pending.
    for (auto* machine : {silenced.get(), zeroed.get()}) {
        std::vector<float> warmUp(input.begin(), input.begin() + 8192);
        machine->ProcessMono(warmUp.data(), 8192, 3);
    }
    // Mode 2 replaces the input by silence; what comes back is still the earlier input.
    std::vector<float> block(input.begin() + 8192, input.begin() + 8192 + 1024);
    std::vector<float> zeros(1024, 0.0f);
    // The result follows what comes out, not what goes in: the input counts as silence, yet the
    // pending output is audible.
    EXPECT_TRUE(silenced->ProcessMono(block.data(), 1024, 2));
    zeroed->ProcessMono(zeros.data(), 1024, 3);
    // Without this check, two silent machines would pass the comparison below.
    EXPECT_GT(Loudest(block), 100.0f);
    // zeros was processed in place, so by now it holds the output of the machine that was really
    // fed zeros.
    EXPECT_EQ(std::memcmp(block.data(), zeros.data(), sizeof(float) * block.size()), 0);
    // What the mode 2 call was given is never heard: the stream goes on from zeros.
    std::vector<float> after(input.begin() + 8192 + 1024, input.end());
    std::vector<float> afterZeroed(after);
    silenced->ProcessMono(after.data(), static_cast<int32_t>(after.size()), 3);
    zeroed->ProcessMono(afterZeroed.data(), static_cast<int32_t>(afterZeroed.size()), 3);
    // These 7168 samples are well beyond the delay of 2048, so had the block given in mode 2
    // entered the stream, it would have come out here.
    EXPECT_EQ(std::memcmp(after.data(), afterZeroed.data(), sizeof(float) * after.size()), 0);
}

TEST(Streaming, StereoHearsTheFirstChannelAndWritesBoth) {
    // Both channels carry tones the voice follows, so hearing the wrong one changes the output.
    const std::vector<float> left = test::HarmonicTone(44100, 220.0, 8000.0, 12000);
    const std::vector<float> right = test::HarmonicTone(44100, 311.0, 9000.0, left.size());
    auto mono = SoundingMachine();
    auto monoRight = SoundingMachine();
    auto stereo = SoundingMachine();
    std::vector<float> pairs(2 * left.size());
    for (size_t i = 0; i < left.size(); ++i) {
        pairs[2 * i] = left[i];
        pairs[2 * i + 1] = right[i];
    }
    std::vector<float> monoOut(left);
    std::vector<float> rightOut(right);
    const bool monoResult = mono->ProcessMono(monoOut.data(), static_cast<int32_t>(left.size()), 3);
    monoRight->ProcessMono(rightOut.data(), static_cast<int32_t>(right.size()), 3);
    const bool stereoResult = stereo->ProcessStereo(pairs.data(), static_cast<int32_t>(left.size()), 3);
    EXPECT_EQ(monoResult, stereoResult);
    EXPECT_GT(Loudest(monoOut), 100.0f);
    // Shows that the test can tell the channels apart: a machine hearing the right channel gives a
    // different output.
    EXPECT_NE(std::memcmp(monoOut.data(), rightOut.data(), sizeof(float) * monoOut.size()), 0);
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(pairs[2 * i], monoOut[i]);
        ASSERT_EQ(pairs[2 * i + 1], monoOut[i]);
    }
}

TEST(Streaming, OneCallOf1000SamplesEqualsFourChunkedCalls) {
    const std::vector<float> input = test::Sine(44100, 523.0, 9000.0, 7000);
    auto whole = MakeMachine();
    auto pieces = MakeMachine();
    std::vector<float> a(input), b(input);
    for (size_t done = 0; done + 1000 <= a.size(); done += 1000) {
        whole->ProcessMono(a.data() + done, 1000, 3);
        int offset = 0;
        // 256 + 256 + 256 + 232 = 1000, so both machines have taken in the same samples at the end
        // of each round.
        for (int n : {256, 256, 256, 232}) {
            pieces->ProcessMono(b.data() + done + offset, n, 3);
            offset += n;
        }
    }
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(float) * 7000));
}

TEST(Streaming, ResetMidStreamGives2048ZerosAgain) {
    auto machine = MakeMachine();
    const std::vector<float> input = test::Sine(44100, 440.0, 8000.0, 10000);
    // The output is dropped; this run only fills the rings and the overlap with sound that Reset
    // must remove.
    StreamWithCopy(*machine, input, 512);
    machine->Reset(0);
    const std::vector<float> output = StreamWithCopy(*machine, input, 512);
    for (size_t p = 0; p < 2048; ++p) ASSERT_EQ(output[p], 0.0f) << p;
    // Guards against a stream that stays dead after Reset. Sample 3848 returns input sample 1800,
    // about 17.96 periods into the sine and so well away from a zero crossing.
    EXPECT_NE(output[2048 + 1800], 0.0f);
}

TEST(Streaming, AudibleMeansStrictlyAboveTheThresholdAndNeverNaN) {
    // The two values at exactly 0.0001 test the strict comparison, and nextafter gives the
    // smallest float above it. The negative cases show that magnitude counts; a NaN fails every
    // comparison and so stays inaudible.
    const struct { float sample; bool audible; } cases[] = {
        {0.0001f, false}, {-0.0001f, false}, {std::nextafter(0.0001f, 1.0f), true},
        {-0.5f, true}, {std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        auto machine = MakeMachine();
        // Emptying the ring first makes the sample under test the very next one to be read.
        machine->signalPath.outputRing.Clear();
        const float pending[2] = {c.sample, 0.0f};
        machine->signalPath.outputRing.Write(pending, 2);
        float block[1] = {0.0f};
        // One input sample cannot complete a frame, so the empty stage is enough and the result
        // depends on the pending sample alone.
        EXPECT_EQ(machine->signalPath.ProcessChunkWith(block, 1, [] {}), c.audible);
    }
}

TEST(Streaming, NothingIsAllocatedWhileProcessing) {
    auto machine = MakeMachine();
    machine->SetTrackCount(3);
    std::vector<float> input = test::HarmonicTone(44100, 440.0, 8000.0, 44100);
    std::vector<float> pairs(2 * 4096);
    // Taken once the machine and the vectors exist, so that only Reset and the processing calls
    // are counted. The first of those runs 165 frames: 1 + (44100 - 2048) / 256, rounded down.
    const long before = test::AllocationCount();
    machine->Reset(0);
    machine->ProcessMono(input.data(), static_cast<int32_t>(input.size()), 3);
    machine->ProcessStereo(pairs.data(), 4096, 3);
    machine->ProcessMono(input.data(), 4096, 2);
    EXPECT_EQ(test::AllocationCount(), before);
}

}  // namespace
}  // namespace zk
