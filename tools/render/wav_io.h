// Sound files through libsndfile. Samples here are in file units (full scale
// ±1.0), interleaved; the render step converts them to host units and back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zk::render {

struct AudioFile {
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int64_t frames = 0;
    std::vector<float> samples;  // frames * channels, interleaved
    std::string format;          // e.g. "WAV, 16-bit PCM"
};

// Reads any file libsndfile reads (WAV in 16/24/32-bit integer or float, and
// others). False, with `error` naming the file and the reason, when it is
// missing, unreadable, not a sound file, empty or has more than two channels.
bool ReadAudioFile(const std::string& path, AudioFile& file, std::string& error);

// Writes a 32-bit float WAV into a temporary file beside `path`; only Commit
// puts it in place, replacing an existing file. Destroying an uncommitted
// writer removes the temporary file, so a failed render leaves nothing behind.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool Open(const std::string& path, int32_t sampleRate, int32_t channels, std::string& error);
    bool Write(const float* interleaved, int64_t frames, std::string& error);
    bool Commit(std::string& error);
    void Discard();

    const std::string& temporaryPath() const { return temporaryPath_; }

private:
    void* file_ = nullptr;  // SNDFILE*
    std::string path_;
    std::string temporaryPath_;
    int32_t channels_ = 0;
};

// Open, Write and Commit in one call.
bool WriteWavFile(const std::string& path, int32_t sampleRate, int32_t channels,
                  const std::vector<float>& samples, std::string& error);

}  // namespace zk::render
