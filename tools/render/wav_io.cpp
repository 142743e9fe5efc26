/*
 * Moves interleaved float samples between memory and sound files, a block at a time, with checks
 * before anything is opened or replaced. On the way in, a reader validates the file, then hands
 * out frames until a read returns 0, after which Error tells the end of the data from a failure.
 * On the way out, ResolveOutput settles which file is really written, and WavWriter goes through
 * Open, any number of Write calls and Commit. Until Commit succeeds, an existing regular target
 * stays untouched, because the data goes to a temporary file that Discard removes.
 */
#include "tools/render/wav_io.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tools/render/interrupt_cleanup.h"

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zk::render {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kReadChunkFrames = 65536;
// Bounds the walk along a chain of links, so that links pointing at each other end in an error
// instead of an endless loop.
constexpr int kMaxSymlinkHops = 40;

// Looks up the container and the sample encoding separately, since libsndfile packs both into one
// integer. A part it cannot name is left out, so the result may be a single name or empty.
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

// Goes into the temporary file's name, so that two processes writing the same target do not share
// one temporary file.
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
    // Plain rename on Windows fails when the target exists, so replacement has to be asked for
    // explicitly.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// Float is handled after the switch, which gives every path a return value while leaving out a
// default label, so compilers can still warn about an enumerator that has no case.
int SubFormat(SampleFormat format) {
    switch (format) {
        case SampleFormat::kInt16: return SF_FORMAT_PCM_16;
        case SampleFormat::kInt24: return SF_FORMAT_PCM_24;
        case SampleFormat::kInt32: return SF_FORMAT_PCM_32;
        case SampleFormat::kFloat: break;
    }
    return SF_FORMAT_FLOAT;
}

// x * 2^(bits - 1), rounded and clipped to the format's range; NaN becomes 0.
int64_t Quantize(float x, int bits) {
    const double scale = std::ldexp(1.0, bits - 1);
    const double value = static_cast<double>(x) * scale;
    // NaN passes through clamp unchanged, and llrint has no defined result for it, so it must be
    // caught first.
    if (std::isnan(value)) return 0;
    // The range is lopsided, as in two's complement: for 16 bits the scale is 32768, so -1.0 gives
    // -32768, while +1.0 would give 32768 and is held at 32767. Clamping before rounding also
    // keeps infinities and huge values within what llrint can return.
    return std::llrint(std::clamp(value, -scale, scale - 1.0));
}

}  // namespace

// ---- Reading ----

SoundFileReader::~SoundFileReader() {
    if (file_ != nullptr) sf_close(static_cast<SNDFILE*>(file_));
}

// The reader's fields are set only after every check has passed, so a failed call leaves them as
// they were. Until then the handle belongs to this function, which is why each later refusal
// closes it itself.
bool SoundFileReader::Open(const std::string& path, std::string& error) {
    std::error_code code;
    const fs::path fsPath(path);
    if (!fs::exists(fsPath, code)) {
        error = "input file '" + path + "' does not exist";
        return false;
    }
    if (fs::is_directory(fsPath, code)) {
        error = "input '" + path + "' is a folder, not a sound file";
        return false;
    }
    // libsndfile expects the format field to be zero when opening for reading, except for
    // headerless raw data.
    SF_INFO info{};
    SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
    if (sound == nullptr) {
        error = "cannot read '" + path + "' as a sound file: " + Reason(nullptr);
        return false;
    }
    if (info.channels < 1 || info.channels > 2) {
        sf_close(sound);
        error = "'" + path + "' has " + std::to_string(info.channels) +
                " channels; only mono and stereo files are supported";
        return false;
    }
    if (info.frames <= 0) {
        sf_close(sound);
        error = "'" + path + "' holds no samples";
        return false;
    }
    if (info.samplerate < 1) {
        sf_close(sound);
        error = "'" + path + "' states an invalid sample rate " + std::to_string(info.samplerate);
        return false;
    }
    file_ = sound;
    path_ = path;
    sampleRate = info.samplerate;
    channels = info.channels;
    frames = info.frames;
    format = FormatName(info.format);
    return true;
}

// Counts are in frames, not samples: the buffer must hold count * channels floats. A result of 0
// can mean the end or a failure, so callers check Error afterwards.
int64_t SoundFileReader::Read(float* interleaved, int64_t count) {
    const sf_count_t got = sf_readf_float(static_cast<SNDFILE*>(file_), interleaved, count);
    return got > 0 ? got : 0;
}

// sf_seek returns the new position, or -1 on failure, so only 0 means that the first frame was
// reached.
bool SoundFileReader::Rewind() { return sf_seek(static_cast<SNDFILE*>(file_), 0, SEEK_SET) == 0; }

std::string SoundFileReader::Error() const {
    const int code = sf_error(static_cast<SNDFILE*>(file_));
    if (code == SF_ERR_NO_ERROR) return {};
    return "error reading '" + path_ + "': " + sf_error_number(code);
}

// Keeps a reference to the vector, not a copy: the vector must outlive this source and must not
// shrink while it is read. The channel count must not be zero. Samples that do not fill a whole
// frame are ignored, so 5 samples in stereo make 2 frames.
MemorySource::MemorySource(const std::vector<float>& samples, int32_t rate, int32_t channelCount)
    : samples_(samples) {
    sampleRate = rate;
    channels = channelCount;
    frames = static_cast<int64_t>(samples.size()) / channelCount;
    format = "memory";
}

int64_t MemorySource::Read(float* interleaved, int64_t count) {
    // At the end the remainder is 0, so further calls copy nothing and return 0 until Rewind.
    const int64_t got = std::min(count, frames - position_);
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(position_ * channels),
                static_cast<size_t>(got * channels), interleaved);
    position_ += got;
    return got;
}

bool MemorySource::Rewind() {
    position_ = 0;
    return true;
}

bool ReadAudioFile(const std::string& path, AudioFile& file, std::string& error) {
    SoundFileReader reader;
    if (!reader.Open(path, error)) return false;
    file = AudioFile{};
    file.sampleRate = reader.sampleRate;
    file.channels = reader.channels;
    file.format = reader.format;
    std::vector<float> chunk(static_cast<size_t>(kReadChunkFrames * reader.channels));
    for (;;) {
        const int64_t got = reader.Read(chunk.data(), kReadChunkFrames);
        if (got <= 0) break;
        file.samples.insert(file.samples.end(), chunk.begin(),
                            chunk.begin() + static_cast<std::ptrdiff_t>(got * reader.channels));
    }
    // The loop stops in the same way at the end and on a failure; this tells them apart. On
    // success it also clears any old text in error.
    error = reader.Error();
    if (!error.empty()) return false;
    // Counted from the samples that arrived rather than taken from the header, so the frame count
    // matches the vector even if the file is shorter than it states.
    file.frames = static_cast<int64_t>(file.samples.size()) / reader.channels;
    return true;
}

// ---- Where the output goes ----

bool ResolveOutput(const std::string& path, const std::string& inputPath, OutputTarget& target,
                   std::string& error) {
    target = OutputTarget{};
    target.path = path;
    std::error_code code;
    if (fs::is_directory(path, code)) {
        error = "the output '" + path + "' is a folder";
        return false;
    }
    // The same file under any name (another path, a hard link, a symlink):
    // writing it would destroy the input while it is being read.
    if (!inputPath.empty() && fs::exists(path, code) && fs::equivalent(inputPath, path, code) && !code) {
        error = "the output '" + path + "' is the input file '" + inputPath + "'; choose another output";
        return false;
    }
    // A symlink's final target is what gets replaced; the link stays.
    fs::path written(path);
    // With the limit of 40, a chain of 40 links is still followed and the 41st is refused. A link
    // whose target does not exist ends the loop normally, and that missing target becomes the file
    // to create.
    for (int hops = 0; fs::is_symlink(written, code); ++hops) {
        const fs::path link = fs::read_symlink(written, code);
        if (code || hops == kMaxSymlinkHops) {
            error = "cannot follow the symbolic link '" + path + "'";
            return false;
        }
        // A relative link counts from the folder that holds it, not from the working directory:
        // /a/out.wav pointing to ../b/x.wav becomes /a/../b/x.wav.
        written = link.is_absolute() ? link : written.parent_path() / link;
    }
    const fs::file_status status = fs::status(written, code);
    if (fs::is_fifo(status) || fs::is_socket(status)) {
        error = "the output '" + path + "' is a " + (fs::is_fifo(status) ? "FIFO" : "socket") +
                ": a WAV file's header is completed when it is finished, which a pipe cannot take; "
                "write to a file";
        return false;
    }
    if (fs::is_block_file(status)) {
        error = "the output '" + path + "' is a block device; write to a file";
        return false;
    }
    target.writePath = written.string();
    // A device such as /dev/null must be written in place; renaming a temporary file over it would
    // replace the device node with an ordinary file.
    target.direct = fs::is_character_file(status);
    return true;
}

// ---- Writing ----

const char* SampleFormatName(SampleFormat format) {
    switch (format) {
        case SampleFormat::kInt16: return "16-bit";
        case SampleFormat::kInt24: return "24-bit";
        case SampleFormat::kInt32: return "32-bit integer";
        case SampleFormat::kFloat: break;
    }
    return "32-bit float";
}

WavWriter::~WavWriter() { Discard(); }

bool WavWriter::Open(const OutputTarget& target, int32_t sampleRate, int32_t channels, SampleFormat format,
                     std::string& error) {
    // Reusing a writer drops an uncommitted output first, together with its temporary file.
    Discard();
    target_ = target;
    channels_ = channels;
    format_ = format;
    clip_ = ClipReport{};
    std::string opened = target.writePath;
    if (!target.direct) {
        // Placed beside the resolved target so that the final rename stays within one folder and
        // need not cross file systems.
        temporaryPath_ = target.writePath + ".part-" + std::to_string(ProcessId());
        // Armed before sf_open creates the file, so there is no moment in which an interrupt could
        // leave it behind.
        cleanupSlot_ = ArmInterruptCleanup(temporaryPath_);
        opened = temporaryPath_;
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SubFormat(format);
    SNDFILE* sound = sf_open(opened.c_str(), SFM_WRITE, &info);
    if (sound == nullptr) {
        error = "cannot write the output file '" + target.path + "': " + Reason(nullptr);
        Discard();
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
    const auto count = static_cast<size_t>(frames * channels_);
    // Measures the samples before conversion, so the report shows the overshoot that clipping
    // hides. It counts samples, not frames, and adds up over all blocks since Open. NaN fails both
    // comparisons and is not counted.
    for (size_t i = 0; i < count; ++i) {
        const double magnitude = std::fabs(static_cast<double>(interleaved[i]));
        if (magnitude > clip_.peak) clip_.peak = magnitude;
        // Integer formats hold +1.0 only as their largest step below it: clipped too.
        if (magnitude > 1.0 || (format_ != SampleFormat::kFloat && interleaved[i] >= 1.0f)) {
            ++clip_.beyondFullScale;
        }
    }
    sf_count_t written = 0;
    if (format_ == SampleFormat::kFloat) {
        written = sf_writef_float(sound, interleaved, frames);
    } else if (format_ == SampleFormat::kInt16) {
        shorts_.resize(count);
        for (size_t i = 0; i < count; ++i) shorts_[i] = static_cast<short>(Quantize(interleaved[i], 16));
        written = sf_writef_short(sound, shorts_.data(), frames);
    } else {
        // libsndfile keeps the top 24 bits of an int for a 24-bit file.
        const int bits = format_ == SampleFormat::kInt24 ? 24 : 32;
        // Shifts a value into the upper bits of the int: 24-bit output uses a unit of 256, so 0.5
        // becomes 4194304 * 256 = 1073741824. For 32 bits the unit is 1. The largest 24-bit value,
        // 8388607 * 256, still fits an int32_t.
        const int64_t unit = int64_t{1} << (32 - bits);
        integers_.resize(count);
        for (size_t i = 0; i < count; ++i) {
            integers_[i] = static_cast<int32_t>(Quantize(interleaved[i], bits) * unit);
        }
        written = sf_writef_int(sound, integers_.data(), frames);
    }
    if (written != frames) {
        error = "error writing '" + target_.path + "': " + Reason(sound);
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
    // Cleared before closing, because sf_close frees the handle even when it reports an error, and
    // the Discard calls below would otherwise close it a second time.
    file_ = nullptr;
    const int closeError = sf_close(sound);
    if (closeError != 0) {
        error = "error finishing '" + target_.path + "': " + sf_error_number(closeError);
        Discard();
        return false;
    }
    // Runs only after a successful close, since closing completes the WAV header; the target is
    // never replaced by an unfinished file. Direct output has no temporary path and skips this
    // step.
    if (!temporaryPath_.empty() && !ReplaceFile(temporaryPath_, target_.writePath)) {
        error = "cannot put the output in place as '" + target_.path + "'";
        Discard();
        return false;
    }
    // Forgetting the path is what keeps the destructor's Discard from trying to remove a file that
    // has already been moved.
    temporaryPath_.clear();
    DisarmInterruptCleanup(cleanupSlot_);
    cleanupSlot_ = -1;
    return true;
}

// Can be called repeatedly and in any state, since each step leaves its field empty for the next
// call. The file is closed before removal because Windows does not normally delete an open file,
// and the interrupt cleanup stays armed until the removal has been tried.
void WavWriter::Discard() {
    if (file_ != nullptr) sf_close(static_cast<SNDFILE*>(file_));
    file_ = nullptr;
    if (!temporaryPath_.empty()) {
        std::error_code code;
        fs::remove(temporaryPath_, code);
    }
    temporaryPath_.clear();
    DisarmInterruptCleanup(cleanupSlot_);
    cleanupSlot_ = -1;
}

bool WriteWavFile(const std::string& path, int32_t sampleRate, int32_t channels,
                  const std::vector<float>& samples, std::string& error) {
    OutputTarget target;
    WavWriter writer;
    // The chain stops at the first failing step, whose message stays in error, and the writer's
    // destructor then removes the temporary file. The empty input path skips the comparison with
    // an input file. The channel count must not be zero.
    return ResolveOutput(path, "", target, error) &&
           writer.Open(target, sampleRate, channels, SampleFormat::kFloat, error) &&
           writer.Write(samples.data(), static_cast<int64_t>(samples.size()) / channels, error) &&
           writer.Commit(error);
}

}  // namespace zk::render
