#include "tools/render/wav_io.h"

#include <sndfile.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zk::render {
namespace {

constexpr sf_count_t kReadChunkFrames = 65536;

std::string FormatName(int format) {
    SF_FORMAT_INFO info{};
    std::string text;
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr) {
        text = info.name;
    }
    info.format = format & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr) {
        text += (text.empty() ? "" : ", ") + std::string(info.name);
    }
    return text;
}

// libsndfile's messages, without the line end that some systems' texts carry.
std::string Reason(SNDFILE* sound) {
    std::string text = sf_strerror(sound);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

int ProcessId() {
#if defined(_WIN32)
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

// Replaces `to` with `from` in one step where the system allows it.
bool ReplaceFile(const std::string& from, const std::string& to) {
#if defined(_WIN32)
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace

bool ReadAudioFile(const std::string& path, AudioFile& file, std::string& error) {
    std::error_code code;
    const std::filesystem::path fsPath(path);
    if (!std::filesystem::exists(fsPath, code)) {
        error = "input file '" + path + "' does not exist";
        return false;
    }
    if (std::filesystem::is_directory(fsPath, code)) {
        error = "input '" + path + "' is a folder, not a sound file";
        return false;
    }
    SF_INFO info{};
    SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
    if (sound == nullptr) {
        error = "cannot read '" + path + "' as a sound file: " + Reason(nullptr);
        return false;
    }
    file = AudioFile{};
    file.sampleRate = info.samplerate;
    file.channels = info.channels;
    file.format = FormatName(info.format);
    if (info.channels < 1 || info.channels > 2) {
        sf_close(sound);
        error = "'" + path + "' has " + std::to_string(info.channels) +
                " channels; only mono and stereo files are supported";
        return false;
    }
    // Integer data arrives scaled to ±1.0; float data as stored.
    std::vector<float> chunk(static_cast<size_t>(kReadChunkFrames) * info.channels);
    for (;;) {
        const sf_count_t got = sf_readf_float(sound, chunk.data(), kReadChunkFrames);
        if (got <= 0) break;
        file.samples.insert(file.samples.end(), chunk.begin(),
                            chunk.begin() + static_cast<std::ptrdiff_t>(got * info.channels));
    }
    const int readError = sf_error(sound);
    sf_close(sound);
    if (readError != SF_ERR_NO_ERROR) {
        error = "error reading '" + path + "': " + sf_error_number(readError);
        return false;
    }
    file.frames = static_cast<int64_t>(file.samples.size()) / info.channels;
    if (file.frames == 0) {
        error = "'" + path + "' holds no samples";
        return false;
    }
    if (file.sampleRate < 1) {
        error = "'" + path + "' states an invalid sample rate " + std::to_string(file.sampleRate);
        return false;
    }
    return true;
}

WavWriter::~WavWriter() { Discard(); }

bool WavWriter::Open(const std::string& path, int32_t sampleRate, int32_t channels, std::string& error) {
    Discard();
    path_ = path;
    temporaryPath_ = path + ".part-" + std::to_string(ProcessId());
    channels_ = channels;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* sound = sf_open(temporaryPath_.c_str(), SFM_WRITE, &info);
    if (sound == nullptr) {
        error = "cannot write the output file '" + path + "': " + Reason(nullptr);
        std::error_code code;
        std::filesystem::remove(temporaryPath_, code);
        temporaryPath_.clear();
        return false;
    }
    // No PEAK chunk: it carries a time stamp, and equal renders should give equal files.
    sf_command(sound, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    file_ = sound;
    return true;
}

bool WavWriter::Write(const float* interleaved, int64_t frames, std::string& error) {
    auto* sound = static_cast<SNDFILE*>(file_);
    if (sound == nullptr) {
        error = "output file is not open";
        return false;
    }
    if (sf_writef_float(sound, interleaved, frames) != frames) {
        error = "error writing '" + path_ + "': " + Reason(sound);
        return false;
    }
    return true;
}

bool WavWriter::Commit(std::string& error) {
    auto* sound = static_cast<SNDFILE*>(file_);
    if (sound == nullptr) {
        error = "output file is not open";
        return false;
    }
    file_ = nullptr;
    const int closeError = sf_close(sound);
    if (closeError != 0) {
        error = "error finishing '" + path_ + "': " + sf_error_number(closeError);
        Discard();
        return false;
    }
    if (!ReplaceFile(temporaryPath_, path_)) {
        error = "cannot put the output in place as '" + path_ + "'";
        Discard();
        return false;
    }
    temporaryPath_.clear();
    return true;
}

void WavWriter::Discard() {
    if (file_ != nullptr) sf_close(static_cast<SNDFILE*>(file_));
    file_ = nullptr;
    if (!temporaryPath_.empty()) {
        std::error_code code;
        std::filesystem::remove(temporaryPath_, code);
    }
    temporaryPath_.clear();
}

bool WriteWavFile(const std::string& path, int32_t sampleRate, int32_t channels,
                  const std::vector<float>& samples, std::string& error) {
    WavWriter writer;
    return writer.Open(path, sampleRate, channels, error) &&
           writer.Write(samples.data(), static_cast<int64_t>(samples.size()) / channels, error) &&
           writer.Commit(error);
}

}  // namespace zk::render
