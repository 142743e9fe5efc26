// The signal core's fast stages compute what the plain references compute. The
// voice stage, peak scan, onset marking and frame passes are checked against
// tests/reference/ on random input, on real frames, and over whole streams with
// parameter changes, natively, in the Windows build, and (in the baseline
// executable) with the vectorised loops built for the baseline instruction set.
//
// The fast versions keep the order of every rounded operation (the voice
// stage's adds into one output element in particular), so they agree bit for
// bit, which is what is checked; agreement within float rounding would be
// enough, bit identity also proves that nothing was reordered.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_signals.h"
#include "dsp/frame_transform.h"
#include "dsp/peaks.h"
#include "dsp/voices.h"
#include "harmony/scales.h"
#include "plugin/chord_machine.h"
#include "tests/signal_path_access.h"
#include "tests/reference/plain_frame.h"
#include "tests/reference/plain_peaks.h"
#include "tests/reference/bit_compare.h"
#include "tests/reference/plain_voice_stage.h"

namespace zk {
namespace {

using reference::PlainAnalyseFrame;
using reference::PlainComputeMagnitudes;
using reference::PlainMarkOnsetBins;
using reference::PlainOverlapAddAndEmit;
using reference::PlainPickPeaks;
using reference::PlainShiftVoices;
using reference::PlainSynthesiseFrame;

// The benchmarks' signals and chords, so that what is checked is what is timed.
using bench::HarmonizerNoteCode;
using bench::kBlockLength;
using bench::kInputNote;
using bench::kSampleRate;
using bench::kSignals;
using bench::MakeSignal;
using bench::PitchShiftNoteCode;
using bench::Signal;
using bench::SignalName;

// Set ZKCHORD_SEED to reproduce a run with other random input.
uint32_t Seed() {
    // A value that is not a number makes strtoul return 0, which is then used as the seed. Each
    // random test adds its own offset from 0 to 4, so one seed gives every test a different
    // sequence that can still be reproduced.
    const char* text = std::getenv("ZKCHORD_SEED");
    return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 20240611u;
}

using reference::FirstDifference;

// Floats go through BitsOf because == would take 0.0 and -0.0 as equal and would reject a NaN that
// both scans produced alike. Only the records below count are compared; whatever an earlier,
// longer list left behind them is ignored.
bool SameRecords(const PeakList& a, const PeakList& b) {
    if (a.count != b.count) return false;
    for (int32_t i = 0; i < a.count; ++i) {
        const SpectralPeak& x = a.records[i];
        const SpectralPeak& y = b.records[i];
        if (x.startBin != y.startBin || x.peakBin != y.peakBin || x.endBin != y.endBin ||
            BitsOf(x.position) != BitsOf(y.position) || BitsOf(x.timeOffset) != BitsOf(y.timeOffset) ||
            BitsOf(x.regionMagnitude) != BitsOf(y.regionMagnitude)) {
            return false;
        }
    }
    return true;
}

// ---- The voice stage on random frames ----

// Everything the voice stage reads and writes, on the heap.
struct VoiceStageCase {
    // Sets a neutral state: rotors at 1 + 0i, unit gains, no marks, and each voice off with
    // frequency 0. A test then changes only what it needs, and the hop rotation test depends on
    // this by turning on voice 0 alone. The member initialisers have already run, so the heap
    // objects exist when the body fills them.
    VoiceStageCase() {
        for (int v = 0; v < kVoiceCount; ++v) {
            std::fill(std::begin(rotors->rotorRe[v]), std::end(rotors->rotorRe[v]), 1.0f);
            std::fill(std::begin(rotors->rotorIm[v]), std::end(rotors->rotorIm[v]), 0.0f);
            voices.voiceFrequency[v] = 0.0f;
            voices.voiceNote[v] = 0;
            voices.voiceAmplitude[v] = 1.0f;
            voices.voiceDetune[v] = 1.0f;
        }
        std::fill(std::begin(bins->binMarks), std::end(bins->binMarks), 0);
        std::fill(std::begin(bins->binGains), std::end(bins->binGains), 1.0f);
        bins->marksPresent = 0;
        // The offsets pointer refers to the shared table and is not owned. It replaces the null
        // that the member initialiser put there, and the step count has to come from the same
        // table row.
        settings.scaleOffsets = ScaleTable[0].offsets;
        settings.scaleSteps = ScaleTable[0].stepCount;
    }
    // The result holds raw pointers into this case, so it must not outlive the case. The output
    // spectrum, rotors and bin state are left out because the stages write them and each stage
    // needs a copy of its own.
    VoiceStageInput View() const {
        return VoiceStageInput{peaks.get(), spectrum.data(), &voices, &settings, &tracker, trackCount};
    }

    std::unique_ptr<PeakList> peaks = std::make_unique<PeakList>();
    std::vector<float> spectrum = std::vector<float>(kFrameLength, 0.0f);
    std::vector<float> out = std::vector<float>(kFrameLength, 0.0f);
    std::unique_ptr<VoiceRotors> rotors = std::make_unique<VoiceRotors>();
    std::unique_ptr<BinState> bins = std::make_unique<BinState>();
    VoiceParams voices{};
    Settings settings{0, 0, 0, 0, 0, 0, nullptr, 0};
    PitchTracker tracker{220.0f, 220.0f, 220.0f, kInputNote};
    int32_t trackCount = 16;
};

// Runs the fast and the plain stage on copies of the same state and compares all they write.
void ExpectStagesAgree(const VoiceStageCase& c, int frames = 2) {
    auto fastRotors = std::make_unique<VoiceRotors>(*c.rotors);
    auto plainRotors = std::make_unique<VoiceRotors>(*c.rotors);
    auto fastBins = std::make_unique<BinState>(*c.bins);
    auto plainBins = std::make_unique<BinState>(*c.bins);
    std::vector<float> fastOut = c.out;
    std::vector<float> plainOut = c.out;
    // One work area serves all the frames and is not cleared between them, so a result that
    // depended on leftovers from the frame before would differ from the plain stage.
    auto work = std::make_unique<VoiceStageWork>();
    for (int frame = 0; frame < frames; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        ShiftVoices(c.View(), *fastRotors, *fastBins, fastOut.data(), *work);
        PlainShiftVoices(c.View(), *plainRotors, *plainBins, plainOut.data());
        ASSERT_EQ(FirstDifference(fastOut.data(), plainOut.data(), kFrameLength), -1) << "outputSpectrum";
        for (int v = 0; v < kVoiceCount; ++v) {
            ASSERT_EQ(FirstDifference(fastRotors->rotorRe[v], plainRotors->rotorRe[v], kFrameLength), -1)
                << "rotorRe of voice " << v;
            ASSERT_EQ(FirstDifference(fastRotors->rotorIm[v], plainRotors->rotorIm[v], kFrameLength), -1)
                << "rotorIm of voice " << v;
        }
        ASSERT_EQ(FirstDifference(fastBins->binGains, plainBins->binGains, kFrameLength), -1) << "binGains";
    }
}

// Adjoining regions from bin 1 with random widths, positions inside them, as the scan makes.
void RandomRegions(std::mt19937& rng, PeakList& peaks, int maxWidth) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    peaks.count = 0;
    // Half of the lists run up to bin 1023. The others end somewhere from 200 to 999, which leaves
    // the bins above without a region.
    const int32_t lastEnd = unit(rng) < 0.5f ? 1023 : 200 + static_cast<int32_t>(rng() % 800);
    for (int32_t start = 1; start < lastEnd && peaks.count < 1024;) {
        // Each width is 1 to maxWidth, cut at lastEnd, and the end is exclusive because the next
        // region starts there. With maxWidth 4, start 1 and a remainder of 3, the region covers
        // bins 1 to 4 and the next starts at 5. A width of at least 1 makes the loop advance and
        // keeps the list to 1022 records at the most.
        const int32_t end = std::min(lastEnd, start + 1 + static_cast<int32_t>(rng() % maxWidth));
        const float position = static_cast<float>(start) + unit(rng) * static_cast<float>(end - start);
        peaks.records[peaks.count++] = SpectralPeak{start, start, end, position, 0.0f, 150.0f};
        start = end;
    }
}

TEST(VoiceStageAgreement, FastMatchesPlainOnRandomFramesInBothModes) {
    std::mt19937 rng(Seed());
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round << " seed " << Seed());
        VoiceStageCase c;
        for (float& value : c.spectrum) value = (unit(rng) - 0.5f) * 4000.0f;
        // About half of the output elements start at a nonzero value, so earlier content takes
        // part in the rounding, and a stage that assigned where the other one adds would be found
        // out.
        for (float& value : c.out) value = unit(rng) < 0.5f ? 0.0f : (unit(rng) - 0.5f) * 10.0f;
        for (int v = 0; v < kVoiceCount; ++v) {
            for (int j = 0; j < kFrameLength; ++j) {
                const double phase = 6.283185307179586 * unit(rng);
                // Rotor lengths run from 0.5 to 1.5 rather than being 1, so a stage that assumed
                // or restored unit length would disagree with the other.
                const double size = 0.5 + unit(rng);
                c.rotors->rotorRe[v][j] = static_cast<float>(size * std::cos(phase));
                c.rotors->rotorIm[v][j] = static_cast<float>(size * std::sin(phase));
            }
        }
        for (int j = 1; j <= 1023; ++j) c.bins->binMarks[j] = unit(rng) < 0.05f ? 1 : 0;
        const float gains[] = {0.0f, 1.0f, 2.0f};
        for (float& gain : c.bins->binGains) gain = gains[rng() % 3];
        // Every third round uses regions of at most 4 bins, which gives roughly 400 of them over
        // the full range, against about 50 with widths up to 40. Since the mode alternates by
        // round, both modes meet both kinds: round 0 is narrow in mode 0 and round 3 is narrow in
        // mode 1.
        RandomRegions(rng, *c.peaks, round % 3 == 0 ? 4 : 40);

        c.settings.Mode = round % 2;
        c.settings.Root = static_cast<int32_t>(rng() % 12);
        c.settings.ScaleShift = static_cast<int32_t>(rng() % 8);
        c.settings.VonkHack = static_cast<int32_t>(rng() % 2);
        const int scale = static_cast<int>(rng() % kScaleCount);
        // Offsets and step count are taken from the same row, because the count says how many of
        // the offsets may be used.
        c.settings.scaleOffsets = ScaleTable[scale].offsets;
        c.settings.scaleSteps = ScaleTable[scale].stepCount;
        c.tracker.currentHz = 50.0f + 1500.0f * unit(rng);
        c.tracker.detectedNote = static_cast<int32_t>(rng() % 120);
        // The remainder runs from 0 to 16, so a frame with no tracks at all is among the cases.
        c.trackCount = static_cast<int32_t>(rng() % 17);
        for (int v = 0; v < kVoiceCount; ++v) {
            const float hz = c.tracker.currentHz;
            float frequency = hz * (0.25f + 3.75f * unit(rng));
            float detune = 0.9f + 0.2f * unit(rng);
            // Six of the eight outcomes force an edge case, and the other two keep the ordinary
            // ratio of 0.25 to 4 with a detune near 1. A region moves by its position times the
            // ratio less 1, so nextafter gives a shift of about 0.00006 bins at position 512,
            // while 1e7 gives about 1e10 at position 1000. That is more than an int32_t can hold,
            // and converting such a float directly is undefined in C++.
            switch (rng() % 8) {
                case 0: frequency = 0.0f; break;                                     // off
                case 1: frequency = hz; detune = 1.0f; break;                        // ratio 1
                case 2: detune = std::nextafter(1.0f, 2.0f); frequency = hz; break;  // tiny shifts
                case 3: frequency = hz * 1e7f; break;                                // beyond the top
                case 4: detune = -1.3f; break;                                       // below bin 0
                case 5: frequency = hz * 0.001f; break;                              // near bin 0
                default: break;
            }
            c.voices.voiceFrequency[v] = frequency;
            c.voices.voiceDetune[v] = detune;
            c.voices.voiceNote[v] = unit(rng) < 0.1f ? 0 : static_cast<int32_t>(rng() % 120);
            c.voices.voiceAmplitude[v] = 2.0f * unit(rng);
        }
        ExpectStagesAgree(c);
    }
}

// One single-bin region per bin, all moved by a shift of their own (ratio 2 makes the shift
// the position), from rotors at 1 + 0i: every rotor afterwards is the region's float cos and
// sin. Millions of shifts check the hop rotations against the library's cos and sin.
TEST(VoiceStageAgreement, HopRotationsAreTheLibrarysCosAndSinRoundedToFloat) {
    // Each round checks 1022 shifts, so 3000 rounds make a little over three million, about half a
    // million of each of the six kinds below.
    std::mt19937 rng(Seed() + 1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    VoiceStageCase c;
    c.trackCount = 1;
    // The detune is 1 from the constructor, so with the tracker at 220 Hz this voice plays at 440
    // Hz, and position times (2 - 1) is the position itself. Any float stored as a position is
    // therefore the shift under test.
    c.voices.voiceFrequency[0] = 2.0f * c.tracker.currentHz;  // ratio 2 exactly
    for (float& value : c.spectrum) value = (unit(rng) - 0.5f) * 100.0f;
    c.peaks->count = 1022;
    const int rounds = 3000;
    for (int round = 0; round < rounds; ++round) {
        for (int32_t j = 1; j <= 1022; ++j) {
            float shift = 0.0f;
            // Adding the round to the bin mixes all six kinds within one frame and takes each bin
            // through all of them in six successive rounds.
            switch ((round + j) % 6) {
                case 0: shift = (unit(rng) - 0.5f) * 5200.0f; break;      // within the fast range
                case 1: shift = (unit(rng) - 0.5f) * 20.0f; break;
                // These are multiples of 0.5 from -1000 to 1000, so they include exact halves,
                // where rounding to a whole bin meets a tie.
                case 2: shift = static_cast<float>(static_cast<int>(rng() % 4001) - 2000) * 0.5f; break;
                case 3: {                                                  // any float
                    const auto bits = static_cast<uint32_t>(rng());
                    std::memcpy(&shift, &bits, sizeof shift);
                    // Infinities and NaNs are replaced, while subnormal values, negative zero and
                    // the largest finite floats stay in.
                    if (!std::isfinite(shift)) shift = 1.0f;
                    break;
                }
                // The exponent goes down to -59, so these shifts reach far below the smallest step
                // a float can take near 1.
                case 4: shift = std::ldexp(unit(rng) - 0.5f, -static_cast<int>(rng() % 60)); break;
                default: shift = (unit(rng) - 0.5f) * 2.0e5f; break;      // beyond the fast range
            }
            // The region is bin j alone, as the end is exclusive, but its position is the chosen
            // shift and usually lies far outside it. That separates the rotation under test from
            // the bin it is applied to.
            c.peaks->records[j - 1] = SpectralPeak{j, j, j + 1, shift, 0.0f, 150.0f};
        }
        SCOPED_TRACE(testing::Message() << "round " << round);
        // A single frame is enough and is needed here: starting from 1 + 0i the rotor then holds
        // the rotation itself, while a second frame would multiply it by another. The case is
        // copied inside, so every round starts from 1 + 0i again.
        ExpectStagesAgree(c, 1);
        // The ASSERT inside the helper ends only the helper. Without this check a mismatch would
        // be reported again in up to 3000 rounds.
        if (testing::Test::HasFatalFailure()) return;
    }
}

// The voice stage on the frames of a running machine, with its marks, gains and rotors.
TEST(VoiceStageAgreement, FastMatchesPlainOnWholeStreamsWithParameterChanges) {
    for (Signal signal : kSignals) {
        for (uint8_t mode : {uint8_t{1}, uint8_t{0}}) {
            for (int tracks : {1, 3, 16}) {
                SCOPED_TRACE(testing::Message() << SignalName(signal) << " mode " << int{mode}
                                                << " tracks " << tracks);
                const std::vector<float> input = MakeSignal(signal, 2.5);
                // Both machines keep the address of this object, so it has to live until they are
                // destroyed at the end of the loop body.
                HostInfo info{0, 0, kSampleRate};
                ChordMachine* fast = ChordMachine::Create();
                ChordMachine* plain = ChordMachine::Create();
                auto peaks = std::make_unique<PeakList>();
                for (ChordMachine* m : {fast, plain}) {
                    m->hostInfo = &info;
                    m->SetTrackCount(tracks);
                }
                // The machine's frame step with the plain scan, marking and voice stage.
                auto plainStep = [&] {
                    ChordMachine& m = *plain;
                    PlainPickPeaks(m.signalPath.magnitudes, m.signalPath.frameSpectrum, m.signalPath.rampSpectrum, *peaks);
                    // With no peaks there is nothing to mark or shift. If pitch detection is on,
                    // all three of the tracker's frequencies are cleared, so no older pitch
                    // carries over into later frames; with detection off the tracker is left
                    // alone.
                    if (peaks->count == 0) {
                        if (m.signalPath.CurrentSettings().PitchDtct != 0) {
                            PitchTracker& tracker = SignalPathTestAccess::TrackerOf(m.signalPath);
                            tracker.currentHz = tracker.previousHz = tracker.earlierHz = 0.0f;
                        }
                        return;
                    }
                    // TrackPitch is used as it is, since only the scan, the marking and the voice
                    // stage have plain versions here. It has to run before the test of currentHz
                    // and before the voice stage, which both read its result.
                    if (m.signalPath.CurrentSettings().PitchDtct != 0) TrackPitch(SignalPathTestAccess::TrackerOf(m.signalPath), *peaks, info.sampleRate);
                    PlainMarkOnsetBins(*peaks, m.signalPath.magnitudes, m.signalPath.bins, m.signalPath.rotors, m.signalPath.TrackCount());
                    // Marking has already been done at this point, so onsets are recorded even in
                    // a frame without a pitch. The voice stage is skipped because the ratio of a
                    // voice to a pitch of 0 Hz has no meaning.
                    if (m.signalPath.Tracker().currentHz == 0.0f) return;
                    const VoiceStageInput in{peaks.get(), m.signalPath.frameSpectrum, &m.signalPath.Voices(), &m.signalPath.CurrentSettings(),
                                             &m.signalPath.Tracker(), m.signalPath.TrackCount()};
                    PlainShiftVoices(in, m.signalPath.rotors, m.signalPath.bins, m.signalPath.outputSpectrum);
                };
                std::vector<float> fastBlock(kBlockLength);
                std::vector<float> plainBlock(kBlockLength);
                const size_t hops = input.size() / kBlockLength;
                float loudest = 0.0f;
                for (size_t hop = 0; hop < hops; ++hop) {
                    if (hop % 40 == 0) {
                        // Every byte written, as a host does; new notes, detunes and velocities.
                        const int step = static_cast<int>(hop / 40);
                        for (ChordMachine* m : {fast, plain}) {
                            m->globalParams = GlobalParams{1, mode, static_cast<uint8_t>(step % 3), 0, 0,
                                                           static_cast<uint8_t>(step % 2), kNoteNoValue};
                            for (int t = 0; t < kMaxTracks; ++t) {
                                // The chord moves round by one track at each change: track 0 takes
                                // voice 0 first and voice 1 forty hops later. Tracks from the
                                // track count upwards are sent the no-value note.
                                const int voice = (t + step) % kMaxTracks;
                                const uint8_t note = t >= tracks ? kNoteNoValue
                                                     : mode == 1 ? HarmonizerNoteCode(voice)
                                                                 : PitchShiftNoteCode(voice);
                                // The second byte stays within 64 to 128 and the third within 54
                                // to 74. At step 3, track 2 gets 64 + 53 % 65 = 117 and 54 + 23 %
                                // 21 = 56.
                                m->trackParams[t] = TrackParams{
                                    note, static_cast<uint8_t>(64 + (step * 17 + t) % 65),
                                    static_cast<uint8_t>(54 + (step * 7 + t) % 21)};
                            }
                            m->ApplyParameters();
                        }
                    }
                    std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(hop * kBlockLength),
                                kBlockLength, fastBlock.begin());
                    // The copy must be taken before the fast machine runs, because ProcessMono
                    // writes its output over the input block.
                    plainBlock = fastBlock;
                    fast->ProcessMono(fastBlock.data(), kBlockLength, 3);
                    // The plain machine is driven chunk by chunk so that plainStep can stand in
                    // for the machine's own frame step. The block length has to be a multiple of
                    // the chunk length, or the last chunk would run past the end of the block.
                    for (int done = 0; done < kBlockLength; done += kChunkLength) {
                        plain->signalPath.ProcessChunkWith(plainBlock.data() + done, kChunkLength, plainStep);
                    }
                    ASSERT_EQ(FirstDifference(fastBlock.data(), plainBlock.data(), kBlockLength), -1)
                        << "output of hop " << hop;
                    for (float sample : fastBlock) loudest = std::max(loudest, std::fabs(sample));
                }
                // Two silent streams would agree as well, so the comparison only means something
                // if the output became loud at some point.
                EXPECT_GT(loudest, 100.0f) << "the voices never sounded";
                // Rotors carry over from frame to frame, so comparing them once at the end also
                // reveals a difference that never reached the output samples.
                for (int v = 0; v < kVoiceCount; ++v) {
                    EXPECT_EQ(FirstDifference(fast->signalPath.rotors.rotorRe[v], plain->signalPath.rotors.rotorRe[v], kFrameLength), -1);
                    EXPECT_EQ(FirstDifference(fast->signalPath.rotors.rotorIm[v], plain->signalPath.rotors.rotorIm[v], kFrameLength), -1);
                }
                fast->Destroy(1);
                plain->Destroy(1);
            }
        }
    }
}

// ---- Peak scan and onset marking ----

// Magnitudes with plateaus, ties, zeros, single spikes and noise, and spectra to match.
void RandomMagnitudes(std::mt19937& rng, std::vector<float>& magnitudes,
                      std::vector<float>& spectrum, std::vector<float>& ramp) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // The style is drawn once for the whole frame, and style 0 leaves plain noise. Dividing by 25
    // and taking the floor turns 60 into 2 and leaves just a few distinct levels, so neighbouring
    // bins often tie. The spike style puts 20 peaks on a flat floor, at bins 50 to 1000.
    const int style = static_cast<int>(rng() % 4);
    for (int k = 1; k <= 1023; ++k) {
        float value = unit(rng) * 100.0f;
        if (style == 1) value = std::floor(value / 25.0f);                 // many ties
        if (style == 2) value = unit(rng) < 0.3f ? 0.0f : value;           // zeros
        if (style == 3) value = k % 50 == 0 ? 1000.0f : 1.0f;               // a floor with spikes
        magnitudes[static_cast<size_t>(k)] = value;
    }
    // The two outermost bins are fixed at zero whatever the style, and the array must have room
    // for index 1024.
    magnitudes[0] = 0.0f;
    magnitudes[1024] = 0.0f;
    // The spectra are drawn independently of the magnitudes. That is enough for comparing two
    // scans, because both are given the same three arrays.
    for (float& value : spectrum) value = (unit(rng) - 0.5f) * 200.0f;
    for (float& value : ramp) value = (unit(rng) - 0.5f) * 200000.0f;
}

TEST(PeakAgreement, ScanMatchesPlainOnRandomAndRealFrames) {
    std::mt19937 rng(Seed() + 2);
    std::vector<float> magnitudes(kBinCount), spectrum(kFrameLength), ramp(kFrameLength);
    auto fast = std::make_unique<PeakList>();
    auto plain = std::make_unique<PeakList>();
    auto work = std::make_unique<PeakWork>();
    for (int round = 0; round < 2000; ++round) {
        RandomMagnitudes(rng, magnitudes, spectrum, ramp);
        // The lists and the work area are reused for all rounds, so a scan that relied on cleared
        // memory would fail after a frame with more peaks.
        PickPeaks(magnitudes.data(), spectrum.data(), ramp.data(), *fast, *work);
        PlainPickPeaks(magnitudes.data(), spectrum.data(), ramp.data(), *plain);
        ASSERT_TRUE(SameRecords(*fast, *plain)) << "round " << round;
    }
    // Real frames, with their signs of zero and their noise floor.
    for (Signal signal : kSignals) {
        const std::vector<float> input = MakeSignal(signal, 1.0);
        auto machine = ChordMachine::Create();
        HostInfo info{0, 0, kSampleRate};
        machine->hostInfo = &info;
        int frames = 0;
        std::vector<float> block(kBlockLength);
        for (size_t hop = 0; hop + 1 < input.size() / kBlockLength; ++hop) {
            std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(hop * kBlockLength), kBlockLength,
                        block.begin());
            // The callback takes the place of the frame step and only runs the two scans on the
            // machine's own spectra, so no voice is shifted here.
            machine->signalPath.ProcessChunkWith(block.data(), kBlockLength, [&] {
                PickPeaks(machine->signalPath.magnitudes, machine->signalPath.frameSpectrum, machine->signalPath.rampSpectrum, *fast, *work);
                PlainPickPeaks(machine->signalPath.magnitudes, machine->signalPath.frameSpectrum, machine->signalPath.rampSpectrum, *plain);
                EXPECT_TRUE(SameRecords(*fast, *plain)) << SignalName(signal) << " frame " << frames;
                ++frames;
            });
        }
        // The comparisons sit inside the callback, so without this count the test would pass even
        // if no frame was ever completed.
        EXPECT_GT(frames, 100);
        machine->Destroy(1);
    }
}

TEST(PeakAgreement, OnsetMarkingMatchesPlain) {
    std::mt19937 rng(Seed() + 3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> magnitudes(kBinCount), spectrum(kFrameLength), ramp(kFrameLength);
    auto peaks = std::make_unique<PeakList>();
    auto work = std::make_unique<PeakWork>();
    for (int round = 0; round < 500; ++round) {
        RandomMagnitudes(rng, magnitudes, spectrum, ramp);
        PickPeaks(magnitudes.data(), spectrum.data(), ramp.data(), *peaks, *work);
        // The offsets the scan computed come from unrelated random spectra, so they are replaced
        // with values spread evenly from 0 to 0.14 before the marking reads them.
        for (int32_t i = 0; i < peaks->count; ++i) peaks->records[i].timeOffset = 0.14f * unit(rng);
        auto bins = std::make_unique<BinState>();
        auto rotors = std::make_unique<VoiceRotors>();
        for (int j = 0; j < kFrameLength; ++j) {
            bins->binMarks[j] = j >= 1 && j <= 1023 && unit(rng) < 0.2f ? 1 : 0;
            bins->binGains[j] = 1.0f;
            for (int v = 0; v < kVoiceCount; ++v) {
                rotors->rotorRe[v][j] = unit(rng);
                rotors->rotorIm[v][j] = unit(rng);
            }
        }
        bins->marksPresent = static_cast<int32_t>(rng() % 2);
        // The copies are taken before either version runs, because the plain marking below works
        // directly on the originals.
        auto fastBins = std::make_unique<BinState>(*bins);
        auto fastRotors = std::make_unique<VoiceRotors>(*rotors);
        const int32_t tracks = static_cast<int32_t>(rng() % 17);
        MarkOnsetBins(*peaks, magnitudes.data(), *fastBins, *fastRotors, tracks, *work);
        PlainMarkOnsetBins(*peaks, magnitudes.data(), *bins, *rotors, tracks);
        // Comparing the whole structs also catches a write to a field or bin that only one of the
        // versions touches.
        ASSERT_EQ(std::memcmp(fastBins.get(), bins.get(), sizeof(BinState)), 0) << "round " << round;
        ASSERT_EQ(std::memcmp(fastRotors.get(), rotors.get(), sizeof(VoiceRotors)), 0) << "round " << round;
    }
}

// ---- Frame passes ----

TEST(FrameAgreement, FusedPassesMatchTheSeparatePasses) {
    std::mt19937 rng(Seed() + 4);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto fast = ChordMachine::Create();
    auto plain = ChordMachine::Create();
    // The plain machine's window is overwritten with the reference one and compared with the
    // window the other machine was created with. The later passes are then known to start from
    // equal windows.
    reference::PlainWindow(plain->signalPath.window);
    ASSERT_EQ(FirstDifference(fast->signalPath.window, plain->signalPath.window, kFrameLength), -1);
    std::vector<float> frame(kFrameLength);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // The scale runs from 2^-10 to 2^29, so both very quiet and very loud frames are covered.
        // Every seventh round is silent instead, which brings the signs of zeros into the
        // comparison.
        const float size = std::ldexp(1.0f, static_cast<int>(rng() % 40) - 10);
        for (float& sample : frame) sample = (unit(rng) - 0.5f) * size;
        if (round % 7 == 0) std::fill(frame.begin(), frame.end(), 0.0f);
        std::copy(frame.begin(), frame.end(), fast->signalPath.analysisFrame);
        std::copy(frame.begin(), frame.end(), plain->signalPath.analysisFrame);
        AnalyseFrame(fast->signalPath.analysisFrame, fast->signalPath.rampFrame, fast->signalPath.window, fast->signalPath.frameSpectrum,
                     fast->signalPath.rampSpectrum, fast->signalPath.transformScratch.values);
        PlainAnalyseFrame(plain->signalPath.analysisFrame, plain->signalPath.rampFrame, plain->signalPath.window, plain->signalPath.frameSpectrum,
                          plain->signalPath.rampSpectrum, plain->signalPath.transformScratch.values);
        ASSERT_EQ(FirstDifference(fast->signalPath.analysisFrame, plain->signalPath.analysisFrame, kFrameLength), -1);
        ASSERT_EQ(FirstDifference(fast->signalPath.rampFrame, plain->signalPath.rampFrame, kFrameLength), -1);
        ASSERT_EQ(FirstDifference(fast->signalPath.frameSpectrum, plain->signalPath.frameSpectrum, kFrameLength), -1);
        ASSERT_EQ(FirstDifference(fast->signalPath.rampSpectrum, plain->signalPath.rampSpectrum, kFrameLength), -1);

        ComputeMagnitudes(fast->signalPath.frameSpectrum, fast->signalPath.magnitudes);
        PlainComputeMagnitudes(plain->signalPath.frameSpectrum, plain->signalPath.magnitudes);
        ASSERT_EQ(FirstDifference(fast->signalPath.magnitudes, plain->signalPath.magnitudes, kBinCount), -1);

        // No voice stage runs in this test, so the ramp spectrum, just shown to be equal on both
        // sides, serves as the input to the synthesis.
        SynthesiseFrame(fast->signalPath.rampSpectrum, fast->signalPath.outputFrame, fast->signalPath.window, fast->signalPath.transformScratch.values);
        PlainSynthesiseFrame(plain->signalPath.rampSpectrum, plain->signalPath.outputFrame, plain->signalPath.window,
                             plain->signalPath.transformScratch.values);
        ASSERT_EQ(FirstDifference(fast->signalPath.outputFrame, plain->signalPath.outputFrame, kFrameLength), -1);

        float fastOut[kHopLength];
        float plainOut[kHopLength];
        // The accumulator is not cleared between rounds, so each round adds its frame to what the
        // earlier ones left, as in a running stream.
        OverlapAddAndEmit(fast->signalPath.outputFrame, fast->signalPath.overlapAccumulator, fast->signalPath.outputRing);
        PlainOverlapAddAndEmit(plain->signalPath.outputFrame, plain->signalPath.overlapAccumulator, plain->signalPath.outputRing);
        ASSERT_EQ(FirstDifference(fast->signalPath.overlapAccumulator, plain->signalPath.overlapAccumulator, kFrameLength), -1);
        ASSERT_EQ(fast->signalPath.outputRing.Fill(), plain->signalPath.outputRing.Fill());
        // Skipping all but kHopLength samples leaves the ones this round has just emitted,
        // whatever the ring held before. The fill must be at least kHopLength for the subtraction
        // to make sense, and its equality on both sides was checked first.
        fast->signalPath.outputRing.Skip(fast->signalPath.outputRing.Fill() - kHopLength);
        plain->signalPath.outputRing.Skip(plain->signalPath.outputRing.Fill() - kHopLength);
        fast->signalPath.outputRing.Read(fastOut, kHopLength);
        plain->signalPath.outputRing.Read(plainOut, kHopLength);
        ASSERT_EQ(FirstDifference(fastOut, plainOut, kHopLength), -1);
    }
    fast->Destroy(1);
    plain->Destroy(1);
}

}  // namespace
}  // namespace zk
