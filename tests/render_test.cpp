// Whole renders through the tool's core, in-process, with files in a
// temporary folder: options, latency compensation, block sizes, channel
// paths, failures, and the status and trace reports.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/plugin_library.h"
#include "host/stand_in_host.h"
#include "tests/audio_signals.h"
#include "tools/render/demo_signal.h"
#include "tools/render/render.h"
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
    for (const Args& args : cases) {
        const Result result = Render(With(args, in, folder.File("out.wav")));
        ASSERT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(Channel(ReadBack(folder.File("out.wav")), 0), reference) << ::testing::PrintToString(args);
    }
}

TEST(RenderTest, MonoAndStereoPathsHearTheFirstChannelAndFillBothOutputs) {
    TempFolder folder;
    const std::vector<float> first = SungLine(1.0);
    const std::vector<float> second = test::Noise(7, 3000.0, first.size());
    std::vector<float> pairs(first.size() * 2);
    for (size_t n = 0; n < first.size(); ++n) {
        pairs[2 * n] = first[n];
        pairs[2 * n + 1] = second[n];
    }
    WriteHostUnits(folder.File("mono.wav"), first, 1);
    WriteHostUnits(folder.File("stereo.wav"), pairs, 2);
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

}  // namespace
}  // namespace zk::render
