// Sound files through libsndfile, read and written in blocks. Samples here are
// in file units (full scale ±1.0), interleaved; the render step converts them
// to host units and back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zk::render {

// Where frames come from: a sound file read block by block, or memory (the demo).
class SampleSource {
public:
    virtual ~SampleSource() = default;
    // Up to `frames` frames into `interleaved`; fewer only at the end (or on an error).
    virtual int64_t Read(float* interleaved, int64_t frames) = 0;
    // Back to the first frame, for a second pass.
    virtual bool Rewind() = 0;
    // Empty, or what went wrong while reading.
    virtual std::string Error() const { return {}; }

    int32_t sampleRate = 0;
    int32_t channels = 0;
    int64_t frames = 0;          // as the file states it
    std::string format;          // e.g. "WAV, 16-bit PCM"
};

// Reads any file libsndfile reads (WAV in 16/24/32-bit integer or float, and
// others); integer data arrives as s / 2^(bits - 1).
class SoundFileReader final : public SampleSource {
public:
    SoundFileReader() = default;
    ~SoundFileReader() override;
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    // False, with `error` naming the file and the reason, when it is missing,
    // unreadable, not a sound file, states no samples or has more than two channels.
    bool Open(const std::string& path, std::string& error);
    int64_t Read(float* interleaved, int64_t frames) override;
    bool Rewind() override;
    std::string Error() const override;

private:
    void* file_ = nullptr;  // SNDFILE*
    std::string path_;
};

// Frames held in memory.
class MemorySource final : public SampleSource {
public:
    MemorySource(const std::vector<float>& samples, int32_t sampleRate, int32_t channels);
    int64_t Read(float* interleaved, int64_t frames) override;
    bool Rewind() override;

private:
    const std::vector<float>& samples_;
    int64_t position_ = 0;
};

// A whole file in memory (for tests and small files).
struct AudioFile {
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int64_t frames = 0;
    std::vector<float> samples;  // frames * channels, interleaved
    std::string format;
};

// Reads a whole file; the same refusals as SoundFileReader::Open, and an empty file is refused.
bool ReadAudioFile(const std::string& path, AudioFile& file, std::string& error);

enum class SampleFormat { kFloat, kInt16, kInt24, kInt32 };

// Where an output path leads and how it is written.
struct OutputTarget {
    std::string path;         // as given, for messages
    std::string writePath;    // the file written: a symlink's final target, or the path itself
    bool direct = false;      // a character device: written in place, no temporary file
};

// Decides how `path` is written. A symlink is followed to its final target,
// which is replaced (the link stays); a character device is written directly.
// Refused, with `error` saying why: a folder, a FIFO or socket (a WAV header
// is completed at the end, which a pipe cannot take), and the input file
// itself under any name (`inputPath` empty: no input to compare with).
bool ResolveOutput(const std::string& path, const std::string& inputPath, OutputTarget& target,
                   std::string& error);

// What went beyond full scale in the samples written.
struct ClipReport {
    int64_t beyondFullScale = 0;  // |x| > 1.0; in integer formats x = +1.0 too (clipped there)
    double peak = 0.0;            // largest |x| before any clipping
};

// Writes a WAV into a temporary file beside the target (`<target>.part-<pid>`);
// only Commit puts it in place, replacing an existing file. Destroying an
// uncommitted writer removes the temporary file, and so does SIGINT, SIGTERM
// or SIGHUP while it exists. A character device is written directly.
// Float keeps values beyond full scale; integer formats clip them (never wrap):
// host units convert exactly, s / 2^(bits - 16) back to s.
// Where the rendered output goes, chunk by chunk (interleaved frames).
class SampleSink {
public:
    virtual bool Write(const float* interleaved, int64_t frames, std::string& error) = 0;

protected:
    ~SampleSink() = default;
};

class WavWriter final : public SampleSink {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool Open(const OutputTarget& target, int32_t sampleRate, int32_t channels, SampleFormat format,
              std::string& error);
    bool Write(const float* interleaved, int64_t frames, std::string& error) override;
    bool Commit(std::string& error);
    void Discard();

    const std::string& temporaryPath() const { return temporaryPath_; }
    const ClipReport& clipReport() const { return clip_; }

private:
    void* file_ = nullptr;  // SNDFILE*
    OutputTarget target_;
    std::string temporaryPath_;
    int cleanupSlot_ = -1;  // of ArmInterruptCleanup while the temporary file exists
    int32_t channels_ = 0;
    SampleFormat format_ = SampleFormat::kFloat;
    ClipReport clip_;
    std::vector<int32_t> integers_;  // a block converted for the integer formats
    std::vector<short> shorts_;
};

// Resolve, Open, Write and Commit in one call (a 32-bit float WAV).
bool WriteWavFile(const std::string& path, int32_t sampleRate, int32_t channels,
                  const std::vector<float>& samples, std::string& error);

// The name of a format for messages: "32-bit float", "16-bit".
const char* SampleFormatName(SampleFormat format);

}  // namespace zk::render
