// Whole renders through the tool's core, in-process, with files in a
// temporary folder: options, latency compensation, block sizes, channel
// paths, levels and the clip report, failures, output paths, and the status
// and trace reports. Natively the tool also runs as a process: signals
// mid-render and its memory on a long file.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "host/plugin_library.h"
#include "chain/rate_converter.h"
#include "host/stand_in_host.h"
#include "tests/audio_signals.h"
#include "tools/render/demo_signal.h"
#include "tools/render/render.h"
#include "tools/render/parameter_plan.h"
#include "tools/render/render_options.h"
#include "tools/render/wav_io.h"
#include "ui/status_text.h"

namespace zk::render {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

constexpr int kRate = 44100;
constexpr double kHostUnits = 32768.0;

// A folder of its own under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = fs::temp_directory_path() /
                ("zkchord_render_test_" + std::to_string(stamp) + "_" + std::to_string(counter++));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code code;
        fs::remove_all(path_, code);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_)) names.insert(entry.path().filename().string());
        return names;
    }

private:
    fs::path path_;
};

struct Result {
    int code;
    std::string out;
    std::string err;
};

Result Render(const Args& args) {
    std::ostringstream out, err;
    const int code = RunRender(ParseRenderOptions(args), out, err);
    return {code, out.str(), err.str()};
}

// Writes host-unit samples (interleaved) as a float WAV in file units.
void WriteHostUnits(const std::string& path, const std::vector<float>& samples, int channels,
                    int rate = kRate) {
    std::vector<float> file(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) file[i] = static_cast<float>(samples[i] / kHostUnits);
    std::string error;
    ASSERT_TRUE(WriteWavFile(path, rate, channels, file, error)) << error;
}

AudioFile ReadBack(const std::string& path) {
    AudioFile file;
    std::string error;
    EXPECT_TRUE(ReadAudioFile(path, file, error)) << error;
    return file;
}

std::vector<float> Channel(const AudioFile& file, int channel) {
    const auto frames = static_cast<size_t>(file.frames);
    const auto channels = static_cast<size_t>(file.channels);
    std::vector<float> samples(frames);
    for (size_t n = 0; n < frames; ++n) samples[n] = file.samples[n * channels + static_cast<size_t>(channel)];
    return samples;
}

double Energy(const std::vector<float>& samples) {
    double sum = 0.0;
    for (float s : samples) sum += static_cast<double>(s) * s;
    return sum;
}

// A voice-like test input: the demo line, cut to `seconds`, in host units.
std::vector<float> SungLine(double seconds) {
    std::vector<float> line = MakeDemoSignal(kRate);
    line.resize(static_cast<size_t>(seconds * kRate));
    for (float& s : line) s = static_cast<float>(s * kHostUnits);
    return line;
}

// Writes `first` as mono.wav and `first` with `second` interleaved as stereo.wav.
void WriteMonoAndStereo(const TempFolder& folder, const std::vector<float>& first,
                        const std::vector<float>& second) {
    std::vector<float> pairs(first.size() * 2);
    for (size_t n = 0; n < first.size(); ++n) {
        pairs[2 * n] = first[n];
        pairs[2 * n + 1] = second[n];
    }
    WriteHostUnits(folder.File("mono.wav"), first, 1);
    WriteHostUnits(folder.File("stereo.wav"), pairs, 2);
}

int32_t ReportedDelay() {
    PluginLibrary library;
    std::string error;
    EXPECT_TRUE(library.Open(DefaultPluginPath(), error)) << error;
    HostSession session(library);
    EXPECT_TRUE(session.Create());
    session.Init(0);
    return session.Extension() != nullptr ? session.Extension()->GetDelay() : -1;
}

Args With(Args args, const std::string& in, const std::string& out) {
    args.push_back(in);
    args.push_back(out);
    return args;
}

TEST(RenderTest, IntegerAndFloatWavFilesReadAsTheSameSamples) {
    // 16-bit values, extremes included, written into each kind of WAV.
    std::vector<short> values = {-32768, -32767, -1, 0, 1, 12345, 32767};
    for (float s : test::Noise(3, 30000.0, 500)) values.push_back(static_cast<short>(s));
    const int formats[] = {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_FLOAT};
    TempFolder folder;
    for (int format : formats) {
        const std::string path = folder.File("format.wav");
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | format;
        SNDFILE* sound = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
        const auto count = static_cast<sf_count_t>(values.size());
        if (format == SF_FORMAT_FLOAT) {
            // Float files hold file units as they are.
            std::vector<float> floats(values.begin(), values.end());
            for (float& f : floats) f = static_cast<float>(f / kHostUnits);
            ASSERT_EQ(sf_writef_float(sound, floats.data(), count), count);
        } else {
            // Integer data is written as it is, widened to the file's depth.
            ASSERT_EQ(sf_writef_short(sound, values.data(), count), count);
        }
        sf_close(sound);
        const AudioFile file = ReadBack(path);
        ASSERT_EQ(file.frames, static_cast<int64_t>(values.size())) << format;
        for (size_t n = 0; n < values.size(); ++n) {
            // Full scale is 32768 host units: each value comes back as itself / 32768.
            ASSERT_EQ(file.samples[n] * kHostUnits, values[n]) << "format " << format << " sample " << n;
        }
    }
}

TEST(RenderTest, NamedAndRawOptionsRenderIdenticalOutput) {
    struct Case {
        Args named;
        Args raw;
    };
    const Case cases[] = {
        {{"--mode", "pitchshift", "--notes", "C5,G5", "--detune", "1=+10", "--velocity", "2=100"},
         {"--global", "1,0,0,0,0,1,0", "--tracks", "2", "--track", "1:0x51,128,74", "--track", "2:0x58,100,64"}},
        {{"--scale", "Harm.Minor", "--root", "A", "--shift", "2", "--vonk", "off", "--notes", "C5,E5,G5,B5"},
         {"--global", "255,255,9,1,2,0,0", "--tracks", "4", "--track", "1:0x51,255,255", "--track",
          "2:0x55,255,255", "--track", "3:0x58,255,255", "--track", "4:0x5C,255,255"}},
        {{"--detect", "off", "--base-note", "A3", "--notes", "E5"},
         {"--global", "0,255,255,255,255,255,0x3A", "--tracks", "1", "--track", "1:0x55,128,64"}},
    };
    TempFolder folder;
    const std::string in = folder.File("in.wav");
    WriteHostUnits(in, SungLine(1.5), 1);
    for (const Case& c : cases) {
        const Result named = Render(With(c.named, in, folder.File("named.wav")));
        const Result raw = Render(With(c.raw, in, folder.File("raw.wav")));
        ASSERT_EQ(named.code, 0) << named.err;
        ASSERT_EQ(raw.code, 0) << raw.err;
        const std::vector<float> a = Channel(ReadBack(folder.File("named.wav")), 0);
        const std::vector<float> b = Channel(ReadBack(folder.File("raw.wav")), 0);
        EXPECT_GT(Energy(a), 0.0) << ::testing::PrintToString(c.named);
        EXPECT_EQ(a, b) << ::testing::PrintToString(c.named);
    }
}

TEST(RenderTest, RawOutputIsTheCompensatedOutputDelayedByTheReportedDelay) {
    const int32_t delay = ReportedDelay();
    ASSERT_EQ(delay, 2048);
    TempFolder folder;
    const std::string in = folder.File("in.wav");
    const std::vector<float> input = SungLine(1.2);
    WriteHostUnits(in, input, 1);
    ASSERT_EQ(Render({in, folder.File("compensated.wav")}).code, 0);
    ASSERT_EQ(Render({"--raw", in, folder.File("raw.wav")}).code, 0);
    const std::vector<float> compensated = Channel(ReadBack(folder.File("compensated.wav")), 0);
    const std::vector<float> raw = Channel(ReadBack(folder.File("raw.wav")), 0);
    // Both have the input's length.
    ASSERT_EQ(compensated.size(), input.size());
    ASSERT_EQ(raw.size(), input.size());
    // Raw output starts with the machine's warm-up silence...
    for (int32_t p = 0; p < delay; ++p) ASSERT_EQ(raw[p], 0.0f) << p;
    // ...and is otherwise the compensated signal, shifted by the delay.
    for (size_t p = static_cast<size_t>(delay); p < raw.size(); ++p) {
        ASSERT_EQ(raw[p], compensated[p - delay]) << p;
    }
    // The compensated output reaches to the end of the input.
    const std::vector<float> tail(compensated.end() - delay, compensated.end());
    EXPECT_GT(Energy(tail), 0.0);
}

// Whether the library beside the tool offers the extension tables (native
// builds do; the Windows DLL exports only GetInfo and CreateMachine).
bool LibraryOffersExtensions() {
    PluginLibrary library;
    std::string error;
    return library.Open(DefaultPluginPath(), error) && library.statusTable != nullptr && library.voiceOptionsTable != nullptr && library.pannedTable != nullptr;
}

// An impulse at `at` in `frames` samples of silence, as a float WAV at `rate`.
void WriteImpulse(const std::string& path, int rate, size_t frames, size_t at) {
    std::vector<float> samples(frames, 0.0f);
    samples[at] = static_cast<float>(0.5 * kHostUnits);
    WriteHostUnits(path, samples, 1, rate);
}

size_t LoudestSample(const std::vector<float>& x) {
    size_t best = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        if (std::fabs(x[n]) > std::fabs(x[best])) best = n;
    }
    return best;
}

TEST(RenderRates, AboveFortyEightKilohertzTheWholePathsDelayIsCompensated) {
    // One voice on the input's own note with the detector off: the impulse comes through unshifted.
    const Args unshifted = {"--mode", "pitchshift", "--detect", "off", "--base-note", "A4", "--notes", "A4"};
    struct Case {
        int rate;
        Args flags;
        int32_t delay;  // the raw output's lag
    };
    const Case cases[] = {
        {48000, {}, 2048},
        {48000, {"--native-rate"}, 2048},
        {96000, {"--native-rate"}, 2048},
        // 2048 machine samples at 48 kHz, twice over, and the two converters' look-ahead.
        {96000, {}, RateConverter::Create(96000, 48000, 2048)->LatencySamples()},
        {88200, {}, RateConverter::Create(88200, 44100, 2048)->LatencySamples()},
    };
    EXPECT_GT(cases[3].delay, 2 * 2048);
    TempFolder folder;
    constexpr size_t kAt = 3000;
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.rate) + " " + ::testing::PrintToString(c.flags);
        const std::string in = folder.File("impulse.wav");
        const auto frames = static_cast<size_t>(c.rate / 2);
        WriteImpulse(in, c.rate, frames, kAt);
        Args flags = unshifted;
        flags.insert(flags.end(), c.flags.begin(), c.flags.end());
        Args raw = flags;
        raw.push_back("--raw");
        ASSERT_EQ(Render(With(flags, in, folder.File("compensated.wav"))).code, 0) << label;
        ASSERT_EQ(Render(With(raw, in, folder.File("raw.wav"))).code, 0) << label;
        const std::vector<float> compensated = Channel(ReadBack(folder.File("compensated.wav")), 0);
        const std::vector<float> delayed = Channel(ReadBack(folder.File("raw.wav")), 0);
        ASSERT_EQ(compensated.size(), frames) << label;
        ASSERT_EQ(delayed.size(), frames) << label;
        EXPECT_EQ(LoudestSample(compensated), kAt) << label;
        EXPECT_EQ(LoudestSample(delayed), kAt + static_cast<size_t>(c.delay)) << label;
        for (size_t p = static_cast<size_t>(c.delay); p < frames; ++p) {
            ASSERT_EQ(delayed[p], compensated[p - static_cast<size_t>(c.delay)]) << label << " sample " << p;
        }
    }
}

TEST(RenderRates, NativeRateKeepsTheMachineAtTheStreamsRate) {
    if (!LibraryOffersExtensions()) GTEST_SKIP() << "--status needs the extension tables (native builds)";
    struct Case {
        int rate;
        Args flags;
        bool onE2;            // whether E2 (shown "e-4") is detected within 25 cents (44.1 kHz: 18)
        const char* rateLine; // in the summary, or empty for none
    };
    const Case cases[] = {
        {48000, {}, true, ""},
        {96000, {}, true, "Rate: the machine at 48000 Hz inside the 96000 Hz stream"},
        {192000, {}, true, "Rate: the machine at 48000 Hz inside the 192000 Hz stream"},
        {88200, {}, true, "Rate: the machine at 44100 Hz inside the 88200 Hz stream"},
        // The 2048-sample frame at 96 kHz hears E2's period too coarsely (F#2 here).
        {96000, {"--native-rate"}, false, ""},
    };
    TempFolder folder;
    const std::string prefix = "Input pitch: e-4";
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.rate) + " " + ::testing::PrintToString(c.flags);
        const std::string in = folder.File("e2.wav");
        WriteHostUnits(in, test::HarmonicTone(c.rate, 82.4069, 8000.0, static_cast<size_t>(c.rate)), 1, c.rate);
        Args args = c.flags;
        args.push_back("--status");
        const Result result = Render(With(args, in, folder.File("out.wav")));
        ASSERT_EQ(result.code, 0) << result.err;
        const size_t line = result.out.find(prefix);
        const bool onE2 =
            line != std::string::npos && std::fabs(std::stod(result.out.substr(line + prefix.size()))) <= 25.0;
        EXPECT_EQ(onE2, c.onE2) << label << result.out;
        EXPECT_EQ(result.out.find("Rate: ") != std::string::npos, *c.rateLine != '\0') << label;
        if (*c.rateLine != '\0') {
            EXPECT_NE(result.out.find(c.rateLine), std::string::npos) << label << result.out;
        }
    }
    // Frames at the machine's rate: --trace has none to report inside a faster stream.
    const Result traced = Render({"--trace", folder.File("e2.wav"), folder.File("out.wav")});
    EXPECT_EQ(traced.code, kExitUsage);
    EXPECT_NE(traced.err.find("--native-rate"), std::string::npos) << traced.err;
}

// --version prints the version CMakeLists.txt gives, and renders nothing even with files named.
TEST(RenderTest, VersionPrintsTheProjectsVersionAndRendersNothing) {
    TempFolder folder;
    WriteHostUnits(folder.File("in.wav"), std::vector<float>(4410, 1000.0f), 1);
    const Result result = Render({"--version", folder.File("in.wav"), folder.File("out.wav")});
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.out, "zkchord-render " ZKCHORD_EXPECTED_VERSION "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(folder.Names(), std::set<std::string>{"in.wav"});
}

TEST(RenderTest, WithoutTheExtensionTablesTheirOptionsAreRefusedBeforeAnythingIsWritten) {
    if (LibraryOffersExtensions()) GTEST_SKIP() << "this build's library offers the extension tables";
    TempFolder folder;
    const std::string in = folder.File("in.wav");
    WriteHostUnits(in, SungLine(0.2), 1);
    const Args refused[] = {{"--status"}, {"--trace"}, {"--detector", "periodicity"}, {"--formants", "preserve"},
                            {"--pan", "2=-100"}, {"--engine", "live"}, {"--lowest-pitch", "100"}};
    for (const Args& flags : refused) {
        const Result result = Render(With(flags, in, folder.File("out.wav")));
        EXPECT_EQ(result.code, 1) << flags[0];
        EXPECT_NE(result.err.find("extension table, which"), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(folder.File("out.wav"))) << flags[0];
    }
    // The defaults named explicitly are the machine's own: nothing to refuse.
    EXPECT_EQ(Render({"--detector", "spectral", "--formants", "shift", "--engine", "spectral", in, folder.File("out.wav")})
                  .code,
              0);
}

// The line 40 dB down: the spectral detector's threshold mutes every voice,
// the periodicity detector keeps them; preserve changes what they sound like;
// the defaults named explicitly give the output without the flags, bit for bit.
TEST(RenderTest, DetectorAndFormantOptionsChangeTheVoicesAndTheirDefaultsChangeNothing) {
    if (!LibraryOffersExtensions()) GTEST_SKIP() << "the options need the extension tables (native builds)";
    TempFolder folder;
    const std::string in = folder.File("in.wav");
    std::vector<float> quiet = SungLine(1.5);
    for (float& s : quiet) s *= 0.01f;
    WriteHostUnits(in, quiet, 1);
    const Args chord = {"--notes", "C5,E5", "--dry", "off"};
    auto RenderWith = [&](Args extra) {
        Args args = chord;
        args.insert(args.end(), extra.begin(), extra.end());
        const Result result = Render(With(args, in, folder.File("out.wav")));
        EXPECT_EQ(result.code, 0) << result.err;
        return Channel(ReadBack(folder.File("out.wav")), 0);
    };
    const std::vector<float> plain = RenderWith({});
    EXPECT_EQ(RenderWith({"--detector", "spectral", "--formants", "shift"}), plain);
    EXPECT_EQ(Energy(plain), 0.0);
    const std::vector<float> periodic = RenderWith({"--detector", "periodicity"});
    const std::vector<float> natural = RenderWith({"--detector", "periodicity", "--formants", "preserve"});
    EXPECT_GT(Energy(periodic), 0.1 * Energy(quiet) / (kHostUnits * kHostUnits));
    EXPECT_GT(Energy(natural), 0.1 * Energy(quiet) / (kHostUnits * kHostUnits));
    EXPECT_NE(natural, periodic);
}

TEST(RenderTest, BlockSizesAndTracingGiveBitIdenticalOutput) {
    TempFolder folder;
    const std::string in = folder.File("in.wav");
    WriteHostUnits(in, SungLine(1.0), 1);
    ASSERT_EQ(Render({"--block", "256", in, folder.File("reference.wav")}).code, 0);
    const std::vector<float> reference = Channel(ReadBack(folder.File("reference.wav")), 0);
    ASSERT_GT(Energy(reference), 0.0);
    const Args cases[] = {
        {"--block", "1"}, {"--block", "7"}, {"--block", "1000"}, {"--block", "4096"},
        {"--block", "1000", "--trace"}, {"--block", "1000000"},
    };
    const bool canTrace = LibraryOffersExtensions();
    for (const Args& args : cases) {
        if (!canTrace && args.back() == "--trace") continue;
        const Result result = Render(With(args, in, folder.File("out.wav")));
        ASSERT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(Channel(ReadBack(folder.File("out.wav")), 0), reference) << ::testing::PrintToString(args);
    }
}

TEST(RenderTest, MonoAndStereoPathsHearTheFirstChannelAndFillBothOutputs) {
    TempFolder folder;
    const std::vector<float> first = SungLine(1.0);
    WriteMonoAndStereo(folder, first, test::Noise(7, 3000.0, first.size()));
    ASSERT_EQ(Render({folder.File("mono.wav"), folder.File("reference.wav")}).code, 0);
    const std::vector<float> reference = Channel(ReadBack(folder.File("reference.wav")), 0);
    ASSERT_GT(Energy(reference), 0.0);

    struct Case {
        const char* input;
        Args flags;
        int channels;  // of the output, as of the input
    };
    const Case cases[] = {
        {"stereo.wav", {}, 2},
        {"stereo.wav", {"--mono"}, 2},
        {"mono.wav", {"--stereo"}, 1},
        {"stereo.wav", {"--stereo", "--block", "1000"}, 2},
    };
    for (const Case& c : cases) {
        const Result result = Render(With(c.flags, folder.File(c.input), folder.File("out.wav")));
        ASSERT_EQ(result.code, 0) << result.err;
        const AudioFile out = ReadBack(folder.File("out.wav"));
        ASSERT_EQ(out.channels, c.channels) << c.input;
        for (int channel = 0; channel < c.channels; ++channel) {
            EXPECT_EQ(Channel(out, channel), reference)
                << c.input << " " << ::testing::PrintToString(c.flags) << " channel " << channel;
        }
    }
}

// --pan against the mono render: hard pans give the mono voices on one side and
// silence on the other, the centre -3 dB on both; --input-mix sum hears the
// mean of the channels, so a file whose channels are alike renders as with left.
TEST(RenderPan, VoicesGoWhereTheirPansPutThemAndTheInputMixPicksWhatIsHeard) {
    if (!LibraryOffersExtensions()) GTEST_SKIP() << "--pan needs the extension tables (native builds)";
    TempFolder folder;
    const std::vector<float> first = SungLine(1.0);
    WriteMonoAndStereo(folder, first, first);
    ASSERT_EQ(Render({folder.File("mono.wav"), folder.File("reference.wav")}).code, 0);
    const std::vector<float> reference = Channel(ReadBack(folder.File("reference.wav")), 0);
    const std::vector<float> silence(reference.size(), 0.0f);
    const Args allLeft = {"--pan", "1=-100", "--pan", "2=-100", "--pan", "3=-100"};
    const Args allRight = {"--pan", "1=100", "--pan", "2=100", "--pan", "3=100"};
    const Args centre = {"--pan", "1=0", "--pan", "2=0", "--pan", "3=0"};
    struct Case {
        const char* input;
        Args flags;
        double leftGain;   // of the mono render; 1 and 0 exactly
        double rightGain;
    };
    const Case cases[] = {
        {"mono.wav", allLeft, 1.0, 0.0},
        {"mono.wav", allRight, 0.0, 1.0},
        {"stereo.wav", allLeft, 1.0, 0.0},
        {"stereo.wav", {"--pan", "1=-100", "--pan", "2=-100", "--pan", "3=-100", "--input-mix", "sum"}, 1.0, 0.0},
        {"mono.wav", centre, std::sqrt(0.5), std::sqrt(0.5)},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.input) + " " + ::testing::PrintToString(c.flags);
        const Result result = Render(With(c.flags, folder.File(c.input), folder.File("out.wav")));
        ASSERT_EQ(result.code, 0) << result.err;
        const AudioFile out = ReadBack(folder.File("out.wav"));
        ASSERT_EQ(out.channels, 2) << label;
        const std::vector<float> left = Channel(out, 0);
        const std::vector<float> right = Channel(out, 1);
        ASSERT_EQ(left.size(), reference.size()) << label;
        for (const auto& [side, gain] : {std::pair{&left, c.leftGain}, std::pair{&right, c.rightGain}}) {
            if (gain == 1.0 || gain == 0.0) {
                EXPECT_EQ(*side, gain == 1.0 ? reference : silence) << label;
                continue;
            }
            double worst = 0.0;
            for (size_t n = 0; n < reference.size(); ++n) {
                worst = std::max(worst, std::fabs((*side)[n] - gain * reference[n]));
            }
            EXPECT_LT(worst, 1e-6) << label;
        }
    }
    // Channels that differ: the sum hears something else than the left channel.
    WriteMonoAndStereo(folder, first, test::Noise(3, 8000.0, first.size()));
    ASSERT_EQ(Render(With(allLeft, folder.File("stereo.wav"), folder.File("left.wav"))).code, 0);
    Args sum = allLeft;
    sum.insert(sum.end(), {"--input-mix", "sum"});
    ASSERT_EQ(Render(With(sum, folder.File("stereo.wav"), folder.File("sum.wav"))).code, 0);
    EXPECT_EQ(Channel(ReadBack(folder.File("left.wav")), 0), reference);
    EXPECT_NE(Channel(ReadBack(folder.File("sum.wav")), 0), reference);
}

// A voice on the right channel only: the machine hears the silent left one
// and says so; --input-mix sum (without --pan) hears it, and a file whose
// channels are alike renders with the sum as with the left channel.
TEST(RenderTest, ASilentHeardChannelIsWarnedOfAndTheInputMixHearsBoth) {
    TempFolder folder;
    const std::vector<float> voice = SungLine(1.0);
    WriteMonoAndStereo(folder, std::vector<float>(voice.size(), 0.0f), voice);
    const Result left = Render({folder.File("stereo.wav"), folder.File("left.wav")});
    ASSERT_EQ(left.code, 0) << left.err;
    EXPECT_NE(left.err.find("warning: the machine hears the left channel, which is silent"), std::string::npos)
        << left.err;
    EXPECT_EQ(Energy(Channel(ReadBack(folder.File("left.wav")), 1)), 0.0);
    const Result sum = Render({"--input-mix", "sum", folder.File("stereo.wav"), folder.File("sum.wav")});
    ASSERT_EQ(sum.code, 0) << sum.err;
    EXPECT_EQ(sum.err.find("warning"), std::string::npos) << sum.err;
    EXPECT_GT(Energy(Channel(ReadBack(folder.File("sum.wav")), 1)), 0.0);

    WriteMonoAndStereo(folder, voice, voice);
    ASSERT_EQ(Render({folder.File("stereo.wav"), folder.File("left.wav")}).code, 0);
    ASSERT_EQ(Render({"--input-mix", "sum", folder.File("stereo.wav"), folder.File("sum.wav")}).code, 0);
    EXPECT_EQ(ReadBack(folder.File("left.wav")).samples, ReadBack(folder.File("sum.wav")).samples);
}

// A sung line 40 dB down: the machine's detector hears nothing, the voices
// stay silent, and the tool says so with what would help; at its natural
// level, and on white or brown noise (nothing voiced), it says nothing.
TEST(RenderTest, SilentVoicesOnAVoicedInputAreReportedWithWhatWouldHelp) {
    TempFolder folder;
    std::vector<float> quiet = SungLine(1.5);
    for (float& s : quiet) s *= 0.01f;
    WriteHostUnits(folder.File("quiet.wav"), quiet, 1);
    WriteHostUnits(folder.File("natural.wav"), SungLine(1.5), 1);
    WriteHostUnits(folder.File("noise.wav"), test::Noise(7, 8000.0, quiet.size()), 1);
    // Brown noise: correlated at short lags, but never periodic.
    std::vector<float> brown = test::Noise(8, 8000.0, quiet.size());
    for (size_t n = 1; n < brown.size(); ++n) brown[n] = 0.995f * brown[n - 1] + 0.1f * brown[n];
    WriteHostUnits(folder.File("brown.wav"), brown, 1);
    const Result silent = Render({folder.File("quiet.wav"), folder.File("out.wav")});
    ASSERT_EQ(silent.code, 0) << silent.err;
    EXPECT_NE(silent.err.find("warning: the voices were silent on 100% of the input's voiced stretches"),
              std::string::npos)
        << silent.err;
    EXPECT_NE(silent.err.find("--input-gain auto"), std::string::npos) << silent.err;
    if (LibraryOffersExtensions()) {
        EXPECT_NE(silent.err.find("--detector periodicity"), std::string::npos) << silent.err;
    }
    // The noises through the periodicity detector, which gives them no voices.
    const bool periodicity = LibraryOffersExtensions();
    for (const char* input : {"natural.wav", "noise.wav", "brown.wav"}) {
        Args args = {folder.File(input), folder.File("out.wav")};
        if (periodicity && std::string(input) != "natural.wav") args.insert(args.begin(), {"--detector", "periodicity"});
        const Result quietly = Render(args);
        ASSERT_EQ(quietly.code, 0) << quietly.err;
        EXPECT_EQ(quietly.err.find("warning"), std::string::npos) << input << ": " << quietly.err;
    }
}

TEST(RenderTest, AFailedRenderLeavesNoFileAndKeepsAnExistingOutput) {
    TempFolder folder;
    WriteHostUnits(folder.File("good.wav"), SungLine(0.5), 1);
    WriteHostUnits(folder.File("empty.wav"), {}, 1);
    WriteHostUnits(folder.File("three.wav"), std::vector<float>(3 * 4000, 100.0f), 3);
    {
        std::ofstream text(folder.File("text.wav"));
        text << "this is not a sound file\n";
    }
    const std::string out = folder.File("out.wav");
    const std::string missingFolderOut = folder.File("no-such-folder/out.wav");
    struct Case {
        Args args;
        const char* expected;
    };
    const Case cases[] = {
        {{folder.File("missing.wav"), out}, "does not exist"},
        {{folder.File("text.wav"), out}, "cannot read"},
        {{folder.File("empty.wav"), out}, "holds no samples"},
        {{folder.File("three.wav"), out}, "3 channels"},
        {{"--machine", folder.File("text.wav"), folder.File("good.wav"), out}, "cannot load"},
        {{"--machine", folder.File("no-such-library"), folder.File("good.wav"), out}, "cannot load"},
        {{"--root", "H", folder.File("good.wav"), out}, "--root H"},
        {{"--tracks", "17", folder.File("good.wav"), out}, "--tracks 17"},
        {{"--bogus", folder.File("good.wav"), out}, "unknown option"},
        {{folder.File("good.wav"), missingFolderOut}, "cannot write"},
        {{folder.File("good.wav"), folder.File("")}, "is a folder"},
    };
    const std::string kept = "the earlier output";
    for (const Case& c : cases) {
        {
            std::ofstream existing(out, std::ios::binary | std::ios::trunc);
            existing << kept;
        }
        const std::set<std::string> before = folder.Names();
        const Result result = Render(c.args);
        EXPECT_NE(result.code, 0) << ::testing::PrintToString(c.args);
        EXPECT_NE(result.err.find(c.expected), std::string::npos) << result.err;
        // One message, on one line.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(folder.Names(), before) << ::testing::PrintToString(c.args);
        std::ifstream existing(out, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, kept) << ::testing::PrintToString(c.args);
    }
    // A successful render replaces the earlier output and leaves no temporary file.
    const std::set<std::string> before = folder.Names();
    ASSERT_EQ(Render({folder.File("good.wav"), out}).code, 0);
    EXPECT_EQ(folder.Names(), before);
    EXPECT_EQ(ReadBack(out).frames, static_cast<int64_t>(0.5 * kRate));
}

TEST(RenderTest, StatusReportsTheStateAfterTheLastInputSample) {
    if (!LibraryOffersExtensions()) GTEST_SKIP() << "--status needs the extension tables (native builds)";
    struct Case {
        Args flags;
        const char* inputPitch;      // start of the input pitch line
        const char* generatedChord;  // the whole generated chord line
    };
    const Case cases[] = {
        // The tracker finds A4 (note 57, shown "a-6"): the default chord C5 E5 G5 gives a c e.
        {{}, "Input pitch: a-6", "Generated chord: a+6 c+7 e+7 "},
        // Told twice the rate, the machine hears the tone an octave higher.
        {{"--rate", "88200"}, "Input pitch: a-7", "Generated chord: a+7 c+8 e+8 "},
        // With the detector off the base note is the input pitch.
        {{"--detect", "off", "--base-note", "E4"}, "Input pitch: PD disabled", "Generated chord: e+6 g+6 b+6 "},
    };
    TempFolder folder;
    const std::string in = folder.File("a4.wav");
    WriteHostUnits(in, test::HarmonicTone(kRate, 440.0, 8000.0, 3 * kRate), 1);
    for (const Case& c : cases) {
        Args args = c.flags;
        args.insert(args.begin(), "--status");
        const Result result = Render(With(args, in, folder.File("out.wav")));
        ASSERT_EQ(result.code, 0) << result.err;
        std::istringstream lines(result.out);
        std::vector<std::string> status;
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("Parameters:", 0) != 0) status.push_back(line);
        }
        ASSERT_GE(status.size(), static_cast<size_t>(kStatusLineCount)) << result.out;
        for (int i = 0; i < kStatusLineCount; ++i) {
            EXPECT_EQ(status[i].rfind(std::string(kStatusLineLabels[i]) + " ", 0), 0u) << status[i];
        }
        EXPECT_EQ(status[3].rfind(c.inputPitch, 0), 0u) << status[3];
        EXPECT_EQ(status[4], c.generatedChord) << ::testing::PrintToString(c.flags);
    }
}

TEST(RenderTest, TracePrintsEveryFrameOfTheInputAndFollowsTheDemoLine) {
    if (!LibraryOffersExtensions()) GTEST_SKIP() << "--trace needs the extension tables (native builds)";
    TempFolder folder;
    const std::vector<float> demo = MakeDemoSignal(kRate);
    const Result result = Render({"--trace", "--out-dir", folder.File("demo")});
    ASSERT_EQ(result.code, 0) << result.err;
    // The demo writes its input and output side by side, of equal length.
    const AudioFile input = ReadBack(folder.File("demo/demo-input.wav"));
    const AudioFile output = ReadBack(folder.File("demo/demo-output.wav"));
    EXPECT_EQ(input.frames, static_cast<int64_t>(demo.size()));
    EXPECT_EQ(output.frames, input.frames);
    EXPECT_GT(Energy(Channel(output, 0)), 0.0);

    // One line per frame that ran while the input went in, each with a note.
    std::istringstream lines(result.out);
    std::string line;
    std::set<int> notes;
    int64_t frameLines = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("frame ", 0) != 0) continue;
        ++frameLines;
        const size_t at = line.find("note ");
        ASSERT_NE(at, std::string::npos) << line;
        notes.insert(std::stoi(line.substr(at + 5)));
    }
    EXPECT_EQ(frameLines, (static_cast<int64_t>(demo.size()) - 2048) / 256 + 1);
    for (int32_t note : kDemoMelody) EXPECT_EQ(notes.count(note), 1u) << "melody note " << note;
}

// ---- Levels and the clip report ----

// The host loop the tool ran before it streamed: the whole input in one
// buffer, the reported delay of silence after it, blocks of 256, the first
// `delay` output samples dropped. Mono, in host units.
std::vector<float> WholeBufferHostRun(const std::vector<float>& input) {
    ParameterCatalog catalog;
    ParameterPlan plan;
    std::string error;
    EXPECT_TRUE(LoadParameterCatalog("", catalog, error)) << error;
    EXPECT_TRUE(ResolveParameters({}, catalog, plan, error)) << error;
    PluginLibrary library;
    EXPECT_TRUE(library.Open(DefaultPluginPath(), error)) << error;
    HostSession session(library, kRate);
    EXPECT_TRUE(session.Create());
    session.Init(0);
    session.SetTrackCount(plan.trackCount);
    session.Apply(plan.update);
    const auto delay = static_cast<size_t>(session.Extension()->GetDelay());
    std::vector<float> buffer(input);
    buffer.resize(input.size() + delay, 0.0f);
    for (size_t at = 0; at < buffer.size(); at += 256) {
        const size_t count = std::min<size_t>(256, buffer.size() - at);
        session.ProcessMono(buffer.data() + at, static_cast<int32_t>(count), at < input.size() ? 3 : 2);
    }
    session.Destroy();
    return std::vector<float>(buffer.begin() + static_cast<std::ptrdiff_t>(delay), buffer.end());
}

std::string FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The line of the output that starts with `prefix`, or "".
std::string LineStarting(const std::string& text, const std::string& prefix) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) == 0) return line;
    }
    return "";
}

TEST(RenderLevels, DefaultLevelsGiveTheOutputOfAWholeBufferHostRun) {
    TempFolder folder;
    const std::string in = folder.File("in.wav");
    // Longer than one read chunk of the tool, and not a multiple of a block.
    const std::vector<float> input = SungLine(2.3);
    WriteHostUnits(in, input, 1);
    const std::vector<float> reference = WholeBufferHostRun(input);
    ASSERT_GT(Energy(reference), 0.0);
    const Args cases[] = {
        {},
        {"--input-gain", "0", "--output-gain", "0dB", "--dry", "off", "--format", "float"},
        {"--input-gain", "+6", "--input-gain", "0", "--dry", "-6", "--dry", "off"},
    };
    std::string first;
    for (const Args& args : cases) {
        const std::string out = folder.File("out.wav");
        const Result result = Render(With(args, in, out));
        ASSERT_EQ(result.code, 0) << result.err;
        const std::vector<float> output = Channel(ReadBack(out), 0);
        ASSERT_EQ(output.size(), reference.size());
        for (size_t n = 0; n < output.size(); ++n) {
            ASSERT_EQ(output[n], reference[n] / 32768.0f) << ::testing::PrintToString(args) << " sample " << n;
        }
        // The files are the same byte for byte.
        if (first.empty()) first = FileBytes(out);
        EXPECT_EQ(FileBytes(out), first) << ::testing::PrintToString(args);
    }
}

TEST(RenderLevels, AutoInputGainBringsTheInputPeakToMinusOneDbfs) {
    TempFolder folder;
    // The same line at -1 dBFS peak and 36 dB (a power of two) below it.
    std::vector<float> loud = SungLine(1.5);
    float peak = 0.0f;
    for (float s : loud) peak = std::max(peak, std::fabs(s));
    const double target = 32768.0 * std::pow(10.0, -1.0 / 20.0);
    for (float& s : loud) s = static_cast<float>(s * (target / peak));
    std::vector<float> quiet(loud);
    for (float& s : quiet) s /= 64.0f;
    WriteHostUnits(folder.File("loud.wav"), loud, 1);
    WriteHostUnits(folder.File("quiet.wav"), quiet, 1);
    WriteHostUnits(folder.File("silent.wav"), std::vector<float>(20000, 0.0f), 1);

    const Result reference = Render({folder.File("loud.wav"), folder.File("reference.wav")});
    const Result lifted = Render({"--input-gain", "auto", folder.File("quiet.wav"), folder.File("lifted.wav")});
    const Result unlifted = Render({folder.File("quiet.wav"), folder.File("unlifted.wav")});
    ASSERT_EQ(reference.code, 0) << reference.err;
    ASSERT_EQ(lifted.code, 0) << lifted.err;
    ASSERT_EQ(unlifted.code, 0) << unlifted.err;
    // The chosen gain is printed: 36.12 dB up, the peak now at -1 dBFS.
    const double quietPeakDb = 20.0 * std::log10(target / 64.0 / 32768.0);
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "Input gain %+.2f dB (auto: the input's peak %+.2f dBFS brought to -1.00 dBFS)",
                  -1.0 - quietPeakDb, quietPeakDb);
    EXPECT_EQ(LineStarting(lifted.out, "Input gain"), expected) << lifted.out;
    EXPECT_EQ(LineStarting(unlifted.out, "Input gain"), "");

    // The machine hears the quiet file as it hears the loud one.
    const std::vector<float> a = Channel(ReadBack(folder.File("reference.wav")), 0);
    const std::vector<float> b = Channel(ReadBack(folder.File("lifted.wav")), 0);
    ASSERT_EQ(a.size(), b.size());
    std::vector<float> difference(a.size());
    for (size_t n = 0; n < a.size(); ++n) difference[n] = a[n] - b[n];
    EXPECT_GT(Energy(a), 0.0);
    EXPECT_LT(Energy(difference), 1e-9 * Energy(a));
    // Without the gain the quiet file's output is far weaker.
    EXPECT_LT(Energy(Channel(ReadBack(folder.File("unlifted.wav")), 0)), 1e-3 * Energy(a));

    // A silent file gets 0 dB and says so.
    const Result silent = Render({"--input-gain", "auto", folder.File("silent.wav"), folder.File("silent-out.wav")});
    ASSERT_EQ(silent.code, 0) << silent.err;
    EXPECT_EQ(LineStarting(silent.out, "Input gain"), "Input gain +0.00 dB (auto: the input is silent)");
}

// --output-gain auto: the whole output, dry signal included, scaled to a peak
// of -1 dBFS; the gain is the plain render's peak brought there, and stated.
TEST(RenderLevels, AutoOutputGainPutsTheOutputsPeakAtMinusOneDecibel) {
    TempFolder folder;
    std::vector<float> loud = SungLine(1.0);
    for (float& s : loud) s *= 4.0f;  // the default chord over it goes beyond full scale
    WriteHostUnits(folder.File("loud.wav"), loud, 1);
    const Args dry = {"--dry", "-6"};
    ASSERT_EQ(Render(With(dry, folder.File("loud.wav"), folder.File("plain.wav"))).code, 0);
    Args automatic = dry;
    automatic.insert(automatic.end(), {"--output-gain", "auto"});
    const Result result = Render(With(automatic, folder.File("loud.wav"), folder.File("auto.wav")));
    ASSERT_EQ(result.code, 0) << result.err;
    const std::vector<float> plain = ReadBack(folder.File("plain.wav")).samples;
    const std::vector<float> scaled = ReadBack(folder.File("auto.wav")).samples;
    ASSERT_EQ(plain.size(), scaled.size());
    double plainPeak = 0.0;
    double scaledPeak = 0.0;
    for (size_t n = 0; n < plain.size(); ++n) {
        plainPeak = std::max(plainPeak, std::fabs(static_cast<double>(plain[n])));
        scaledPeak = std::max(scaledPeak, std::fabs(static_cast<double>(scaled[n])));
    }
    ASSERT_GT(plainPeak, 1.0);
    EXPECT_NEAR(scaledPeak, std::pow(10.0, -1.0 / 20.0), 1e-6);
    const double gain = scaledPeak / plainPeak;
    for (size_t n = 0; n < plain.size(); n += 97) EXPECT_NEAR(scaled[n], plain[n] * gain, 1e-6) << n;
    const std::string line = LineStarting(result.out, "Output level");
    EXPECT_EQ(line.rfind("Output level -", 0), 0u) << result.out;
    EXPECT_NE(line.find("dBFS brought to -1.00 dBFS)"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("no sample beyond full scale"), std::string::npos) << result.out;
}

TEST(RenderLevels, DryMixAddsTheInputAlignedWithTheOutputAtItsLevel) {
    TempFolder folder;
    const std::vector<float> first = SungLine(1.2);
    WriteMonoAndStereo(folder, first, test::Noise(5, 4000.0, first.size()));
    const int32_t delay = ReportedDelay();
    struct Case {
        const char* input;
        Args levels;      // given to both renders
        double dryDb;
        size_t lag;       // samples by which the dry input lags in the file
    };
    const Case cases[] = {
        {"mono.wav", {}, -6.0, 0},
        {"mono.wav", {"--block", "1000"}, 0.0, 0},
        // Raw output stays the compensated output delayed: the dry input too.
        {"mono.wav", {"--raw"}, -6.0, static_cast<size_t>(delay)},
        // The dry level is the file's, whatever the gains around the machine.
        {"mono.wav", {"--input-gain", "+6", "--output-gain", "-10"}, -3.0, 0},
        {"stereo.wav", {}, -12.0, 0},
        {"stereo.wav", {"--mono"}, -12.0, 0},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.input) + " " + ::testing::PrintToString(c.levels);
        Args withDry = c.levels;
        withDry.push_back("--dry");
        withDry.push_back(std::to_string(c.dryDb));
        const Result wet = Render(With(c.levels, folder.File(c.input), folder.File("wet.wav")));
        const Result mixed = Render(With(withDry, folder.File(c.input), folder.File("mixed.wav")));
        ASSERT_EQ(wet.code, 0) << wet.err;
        ASSERT_EQ(mixed.code, 0) << mixed.err;
        const AudioFile a = ReadBack(folder.File("wet.wav"));
        const AudioFile b = ReadBack(folder.File("mixed.wav"));
        const AudioFile input = ReadBack(folder.File(c.input));
        ASSERT_EQ(a.samples.size(), input.samples.size()) << label;
        ASSERT_EQ(b.samples.size(), input.samples.size()) << label;
        const double gain = std::pow(10.0, c.dryDb / 20.0);
        const auto channels = static_cast<size_t>(input.channels);
        double dryEnergy = 0.0;
        for (size_t i = 0; i < input.samples.size(); ++i) {
            const size_t n = i / channels;
            const double dry = n >= c.lag ? gain * input.samples[i - c.lag * channels] : 0.0;
            const double difference = static_cast<double>(b.samples[i]) - a.samples[i];
            // Float sums: within a few units in the last place of the larger term.
            const double tolerance = 4e-7 * (std::fabs(a.samples[i]) + std::fabs(dry)) + 1e-12;
            ASSERT_NEAR(difference, dry, tolerance) << label << " sample " << i;
            dryEnergy += dry * dry;
        }
        EXPECT_GT(dryEnergy, 0.0) << label;
    }
}

TEST(RenderLevels, ClipReportCountsWhatWentBeyondFullScaleAndIntegerFilesClip) {
    TempFolder folder;
    const std::string in = folder.File("in.wav");
    // The chord stays below full scale; 24 dB more after the machine takes much of it beyond.
    WriteHostUnits(in, test::HarmonicTone(kRate, 440.0, 2000.0, kRate), 1);
    const Result quiet = Render({in, folder.File("quiet.wav")});
    ASSERT_EQ(quiet.code, 0) << quiet.err;
    const std::string quietLine = LineStarting(quiet.out, "Output peak -");
    const std::string none = " dBFS; no sample beyond full scale";
    ASSERT_GT(quietLine.size(), none.size()) << quiet.out;
    EXPECT_EQ(quietLine.substr(quietLine.size() - none.size()), none);

    const Result loud = Render({"--output-gain", "+24", in, folder.File("float.wav")});
    ASSERT_EQ(loud.code, 0) << loud.err;
    const AudioFile floats = ReadBack(folder.File("float.wav"));
    int64_t beyond = 0;
    float peak = 0.0f;
    for (float s : floats.samples) {
        beyond += std::fabs(s) > 1.0f ? 1 : 0;
        peak = std::max(peak, std::fabs(s));
    }
    ASSERT_GT(beyond, 0);
    char peakText[32];
    std::snprintf(peakText, sizeof peakText, "%+.2f", 20.0 * std::log10(peak));
    // The float file keeps the values, and the report says how many and how far.
    EXPECT_EQ(LineStarting(loud.out, "Output peak"), "Output peak " + std::string(peakText) + " dBFS; " +
                                                         std::to_string(beyond) +
                                                         " samples beyond full scale, kept in the 32-bit float file");

    struct Case {
        const char* format;
        const char* name;
        int bits;
    };
    const Case cases[] = {{"int16", "16-bit", 16}, {"int24", "24-bit", 24}, {"int32", "32-bit integer", 32}};
    for (const Case& c : cases) {
        const std::string out = folder.File(std::string(c.format) + ".wav");
        const Result result = Render({"--output-gain", "+24", "--format", c.format, in, out});
        ASSERT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(LineStarting(result.out, "Output peak"),
                  "Output peak " + std::string(peakText) + " dBFS; " + std::to_string(beyond) +
                      " samples beyond full scale, clipped to full scale in the " + c.name + " file");
        const AudioFile integers = ReadBack(out);
        ASSERT_EQ(integers.samples.size(), floats.samples.size()) << c.format;
        // Each sample is the float one rounded to the format's step, clipped, never wrapped.
        const double scale = std::ldexp(1.0, c.bits - 1);
        for (size_t i = 0; i < floats.samples.size(); ++i) {
            const double expected =
                std::clamp(std::nearbyint(static_cast<double>(floats.samples[i]) * scale), -scale, scale - 1.0) /
                scale;
            ASSERT_EQ(static_cast<double>(integers.samples[i]), static_cast<float>(expected))
                << c.format << " sample " << i << " float " << floats.samples[i];
        }
    }
}

// ---- Output paths ----

bool SameBytes(const std::string& path, const std::string& bytes) { return FileBytes(path) == bytes; }

TEST(RenderPaths, TheInputFileIsRefusedAsOutputUnderAnyName) {
    TempFolder folder;
    const std::string in = folder.File("in.wav");
    WriteHostUnits(in, SungLine(0.5), 1);
    fs::create_directories(folder.File("sub"));
    std::vector<std::string> names = {in, folder.File("sub/../in.wav")};
#if !defined(_WIN32)
    fs::create_hard_link(in, folder.File("hard.wav"));
    fs::create_symlink("in.wav", folder.File("link.wav"));
    fs::create_symlink("../link.wav", folder.File("sub/chain.wav"));
    names.push_back(folder.File("hard.wav"));
    names.push_back(folder.File("link.wav"));
    names.push_back(folder.File("sub/chain.wav"));
#endif
    const std::string bytes = FileBytes(in);
    auto subNames = [&] {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder.File("sub"))) {
            found.insert(entry.path().filename().string());
        }
        return found;
    };
    const std::set<std::string> before = folder.Names();
    const std::set<std::string> subBefore = subNames();
    for (const std::string& out : names) {
        const Result result = Render({in, out});
        EXPECT_EQ(result.code, 1) << out;
        EXPECT_EQ(result.err, "zkchord-render: the output '" + out + "' is the input file '" + in +
                                  "'; choose another output\n");
        EXPECT_TRUE(SameBytes(in, bytes)) << out;
        EXPECT_EQ(folder.Names(), before) << out;
        EXPECT_EQ(subNames(), subBefore) << out;
    }
}

#if !defined(_WIN32)

TEST(RenderPaths, DevicesAreWrittenInPlaceAndFifosRefused) {
    TempFolder folder;
    const std::string in = folder.File("in.wav");
    WriteHostUnits(in, SungLine(0.5), 1);
    // A character device stays what it is: written directly, no temporary file beside it.
    const Result null = Render({in, "/dev/null"});
    EXPECT_EQ(null.code, 0) << null.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // A FIFO cannot take a WAV header that is completed at the end: refused before it is opened.
    const std::string fifo = folder.File("fifo.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::set<std::string> before = folder.Names();
    const Result piped = Render({in, fifo});
    EXPECT_EQ(piped.code, 1);
    EXPECT_NE(piped.err.find("'" + fifo + "' is a FIFO"), std::string::npos) << piped.err;
    EXPECT_EQ(std::count(piped.err.begin(), piped.err.end(), '\n'), 1) << piped.err;
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(folder.Names(), before);
}

TEST(RenderPaths, ASymlinkStaysAndItsTargetIsReplaced) {
    TempFolder folder;
    const std::string in = folder.File("in.wav");
    WriteHostUnits(in, SungLine(0.5), 1);
    fs::create_directories(folder.File("target"));
    {
        std::ofstream old(folder.File("target/real.wav"), std::ios::binary);
        old << "the earlier output";
    }
    struct Case {
        const char* link;
        const char* pointsTo;  // as stored in the link
        const char* target;    // the file that gets the render
    };
    const Case cases[] = {
        {"link.wav", "target/real.wav", "target/real.wav"},
        {"chain.wav", "link.wav", "target/real.wav"},
        {"dangling.wav", "target/new.wav", "target/new.wav"},
    };
    for (const Case& c : cases) {
        fs::create_symlink(c.pointsTo, folder.File(c.link));
    }
    for (const Case& c : cases) {
        fs::remove(folder.File("target/new.wav"));
        const std::set<std::string> before = folder.Names();
        const Result result = Render({in, folder.File(c.link)});
        ASSERT_EQ(result.code, 0) << c.link << ": " << result.err;
        EXPECT_TRUE(fs::is_symlink(folder.File(c.link))) << c.link;
        EXPECT_EQ(fs::read_symlink(folder.File(c.link)).string(), c.pointsTo) << c.link;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder.File(c.target)))) << c.link;
        EXPECT_EQ(ReadBack(folder.File(c.target)).frames, static_cast<int64_t>(0.5 * kRate)) << c.link;
        // No temporary file left beside the link or the target.
        EXPECT_EQ(folder.Names(), before) << c.link;
        std::set<std::string> targets;
        for (const auto& entry : fs::directory_iterator(folder.File("target"))) {
            targets.insert(entry.path().filename().string());
        }
        EXPECT_EQ(targets.count("real.wav") + targets.count("new.wav"), targets.size()) << c.link;
    }
}

// ---- The tool as a process ----

std::string ToolPath() {
    const std::string library = DefaultPluginPath();
    return library.substr(0, library.find_last_of('/') + 1) + "zkchord-render";
}

// Writes `seconds` of a two-partial tone block by block, never holding the whole file.
void WriteLongTone(const std::string& path, double seconds, int channels) {
    OutputTarget target;
    WavWriter writer;
    std::string error;
    ASSERT_TRUE(ResolveOutput(path, "", target, error)) << error;
    ASSERT_TRUE(writer.Open(target, kRate, channels, SampleFormat::kFloat, error)) << error;
    const auto total = static_cast<int64_t>(seconds * kRate);
    std::vector<float> block(static_cast<size_t>(65536 * channels));
    for (int64_t start = 0; start < total; start += 65536) {
        const int64_t count = std::min<int64_t>(65536, total - start);
        for (int64_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(start + i) / kRate;
            const auto sample = static_cast<float>(0.2 * std::sin(test::kTwoPi * 220.0 * t) +
                                                   0.1 * std::sin(test::kTwoPi * 440.0 * t));
            for (int c = 0; c < channels; ++c) block[static_cast<size_t>(i * channels + c)] = sample;
        }
        ASSERT_TRUE(writer.Write(block.data(), count, error)) << error;
    }
    ASSERT_TRUE(writer.Commit(error)) << error;
}

// Starts the tool with its output to /dev/null and every signal at its default action.
pid_t StartTool(const Args& args) {
    std::vector<std::string> argv = {ToolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    // A test started in the background inherits an ignored SIGINT: restore it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0].c_str(), &files, &attributes, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    return failed == 0 ? pid : -1;
}

TEST(RenderProcess, ASignalMidRenderRemovesTheTemporaryFileAndKeepsTheOutput) {
    TempFolder folder;
    const std::string in = folder.File("long.wav");
    WriteLongTone(in, 150.0, 1);
    const std::string out = folder.File("out.wav");
    const std::string kept = "the earlier output";
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        {
            std::ofstream existing(out, std::ios::binary | std::ios::trunc);
            existing << kept;
        }
        const pid_t pid = StartTool({in, out});
        ASSERT_GT(pid, 0);
        // Wait until the render is well under way: its temporary file has grown.
        const std::string part = out + ".part-" + std::to_string(pid);
        bool started = false;
        for (int wait = 0; wait < 20000 && !started; ++wait) {
            std::error_code code;
            started = fs::file_size(part, code) > (1u << 20) && !code;
            if (!started) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        EXPECT_TRUE(started) << "no growing " << part;
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Ended by the signal itself, as its default action does.
        EXPECT_TRUE(WIFSIGNALED(status)) << strsignal(signal) << " status " << status;
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal);
        }
        EXPECT_FALSE(fs::exists(part)) << strsignal(signal);
        EXPECT_EQ(folder.Names(), (std::set<std::string>{"long.wav", "out.wav"})) << strsignal(signal);
        EXPECT_TRUE(SameBytes(out, kept)) << strsignal(signal);
    }
}

// The process's peak resident size so far (VmHWM), in KiB; -1 once it has ended.
long ResidentHighWaterKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Peak resident size of one run of the tool, in KiB. Read from the running
// process: the rusage of a child started by posix_spawn also counts the
// parent's pages from before its exec.
long PeakResidentKib(const Args& args) {
    const pid_t pid = StartTool(args);
    EXPECT_GT(pid, 0);
    long peak = -1;
    int status = 0;
    for (;;) {
        peak = std::max(peak, ResidentHighWaterKib(pid));
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        EXPECT_EQ(ended, 0);
        if (ended != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_GT(peak, 0);
    return peak;
}

TEST(RenderProcess, MemoryDoesNotGrowWithTheFileLength) {
    // Two minutes here; ZKCHORD_RENDER_LONG_MINUTES asks for more (the soak runs an hour).
    double minutes = 2.0;
    if (const char* given = std::getenv("ZKCHORD_RENDER_LONG_MINUTES")) minutes = std::atof(given);
    ASSERT_GT(minutes, 0.5);
    TempFolder folder;
    WriteLongTone(folder.File("short.wav"), 10.0, 2);
    WriteLongTone(folder.File("long.wav"), minutes * 60.0, 2);
    const long shortKib = PeakResidentKib({folder.File("short.wav"), folder.File("short-out.wav")});
    const long longKib = PeakResidentKib({folder.File("long.wav"), folder.File("long-out.wav")});
    const auto fileKib = static_cast<long>(fs::file_size(folder.File("long.wav")) / 1024);
    std::cout << "peak resident size: " << shortKib << " KiB for 10 s, " << longKib << " KiB for " << minutes
              << " min of stereo at 44.1 kHz (a float WAV of " << fileKib << " KiB)\n";
    EXPECT_EQ(ReadBack(folder.File("short-out.wav")).frames, 10 * kRate);
    // Holding the file would take many times its size; streaming, the two differ by little.
    EXPECT_LT(longKib - shortKib, 8 * 1024) << "10 s: " << shortKib << " KiB, long: " << longKib << " KiB";
}

#endif  // !_WIN32

}  // namespace
}  // namespace zk::render
