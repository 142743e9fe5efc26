// A test host of our own on lilv's C API: loads the built bundle, instantiates
// the plug-in at the usual rates, feeds blocks of varying size with MIDI
// events and checks the sound, and compares control-port renders with the
// render tool's for the same settings.

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>
#include <malloc.h>
#include <sndfile.h>

#include <algorithm>
#include <fstream>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "allocation_counter.h"
#include "envelope_delay.h"
#include "lv2/status_message.h"
#include "ui/status_text.h"
#include "tests/lv2/urid_map.h"

namespace {

// Drives the built LV2 bundle as a host would and checks the sound against computed tones, against
// other instances with other settings or block sizes, and against files written by the render
// tool. World loads the bundle once for the process; each Host makes one instance from it and
// keeps the buffers the instance is connected to. A test sets controls, then Run or RunStereo
// rebuilds the MIDI sequence for each block, connects the moving audio pointers, calls run() and
// adds up allocation figures. Run also copies out what the notify port holds. Those results pile
// up in the Host until a test clears them.
constexpr const char* kUri = "urn:zkchord:harmonizer";
constexpr const char* kStereoUri = "urn:zkchord:harmonizer-stereo";
// The latency in samples that the tests expect at 44.1 and 48 kHz, and at 96 kHz with native_rate
// on. In the converted sessions above 48 kHz the figure is larger, so tests that run there read
// the latency port.
constexpr int kLatency = 2048;

using zk::test::UridMap;

// One entry of the input sequence. Run walks a list of these once, front to back, so the list must
// be sorted by frame: an event listed behind a later one waits for it, and then gets a negative
// offset if its own block has passed.
struct Event {
    int64_t frame;               // absolute frame of the stream
    std::vector<uint8_t> bytes;  // event body
    bool midi = true;            // false: an atom of type `type` (atom:Int when empty)
    // A URI, which AddEvent maps to its number in the Host's own table. It is not looked at when
    // `midi` is true.
    std::string type = {};
};

// A message the plug-in wrote to its notify port.
struct Notification {
    // The start of the block plus the event's time inside that block. The count starts again from
    // 0 with each call of Run.
    int64_t frame;               // absolute frame of the stream
    // A copy, because the notify buffer is handed to the plug-in again for the next block.
    std::vector<uint8_t> atom;   // header and body
};

// The lilv world shared by every Host in the process, built on the first Get and freed at exit.
// The two plug-in pointers belong to the world, so they are not freed on their own, and one stays
// null when the bundle does not hold that URI. Instances must be gone before the world is; the
// tests keep their Hosts as locals, which sees to that.
class World {
public:
    static World& Get() {
        static World world;
        return world;
    }
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    const LilvPlugin* stereoPlugin = nullptr;
    ~World() { lilv_world_free(world); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

private:
    // Loads this one bundle and does not search the system's LV2 path, so an installed copy of the
    // plug-in cannot be tested by mistake.
    World() {
        world = lilv_world_new();
        // A bundle URI names a directory and has to end with a slash, hence the "/" joined to the
        // path.
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, ZKCHORD_LV2_BUNDLE "/");
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
        // Each pair holds a URI and the address of the member to fill, so both lookups run through
        // the same three lines. The URI node is only the search key and is freed at once.
        for (auto [name, found] : {std::pair{kUri, &plugin}, std::pair{kStereoUri, &stereoPlugin}}) {
            LilvNode* uri = lilv_new_uri(world, name);
            *found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
            lilv_node_free(uri);
        }
    }
};

// Covers the port symbols of the mono and the stereo plug-in. The Host constructor uses it to
// leave audio ports unconnected, since their addresses change with every block and are set just
// before each run.
bool IsAudio(const std::string& symbol) {
    for (const char* audio : {"in", "out", "in_l", "in_r", "out_l", "out_r"}) {
        if (symbol == audio) return true;
    }
    return false;
}

// A stereo run's two outputs.
struct Pair {
    std::vector<float> left;
    std::vector<float> right;
};

// One instance (of the mono plug-in, or the stereo one) with every control connected to `controls`.
class Host {
public:
    // Builds a ready-to-run instance: defaults first, then the URID map, then instantiation, then
    // the fixed port connections, then activation. `withMap` false offers the plug-in no features,
    // `withNotify` false connects the notify port to null, and `stereo` picks the other plug-in.
    // On failure it returns early with `instance_` null, so a test has to ask Ready before it runs
    // anything.
    explicit Host(double rate, bool withMap = true, bool withNotify = true, bool stereo = false) {
        World& w = World::Get();
        plugin_ = stereo ? w.stereoPlugin : w.plugin;
        if (plugin_ == nullptr) return;
        ports_ = lilv_plugin_get_num_ports(plugin_);
        // One slot for each port index. The ports are connected to the addresses of these elements
        // further down, so the vector must not be resized after this point.
        controls.assign(ports_, 0.0f);
        std::vector<float> defaults(ports_);
        lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
        for (uint32_t p = 0; p < ports_; ++p) {
            // lilv reports NaN for a port that declares no default; such a slot keeps the 0 it was
            // assigned above.
            if (!std::isnan(defaults[p])) controls[p] = defaults[p];
        }
        map_.handle = &uridMap_;
        map_.map = UridMap::Map;
        // The feature points at members and not at locals, because the plug-in may go on using the
        // map for as long as the instance lives.
        mapFeature_ = LV2_Feature{LV2_URID__map, &map_};
        // The list ends at its first null, so `withMap` false makes it an empty list.
        const LV2_Feature* features[] = {withMap ? &mapFeature_ : nullptr, nullptr};
        instance_ = lilv_plugin_instantiate(plugin_, rate, features);
        if (instance_ == nullptr) return;
        // These numbers come from the same table the plug-in was given, so both sides agree on
        // what a type number means. They are mapped even without the map feature, so the host
        // still writes well-formed sequences that the plug-in then has no way to interpret.
        midiEvent_ = UridMap::Map(&uridMap_, LV2_MIDI__MidiEvent);
        sequence_ = UridMap::Map(&uridMap_, LV2_ATOM__Sequence);
        other_ = UridMap::Map(&uridMap_, LV2_ATOM__Int);
        chunk_ = UridMap::Map(&uridMap_, LV2_ATOM__Chunk);
        zk::lv2::MapStatusUris(map_, statusUris);
        for (uint32_t p = 0; p < ports_; ++p) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, p);
            const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin_, port));
            symbols_[symbol] = p;
            // The atom buffers keep one address for the life of the instance, so a single
            // connection is enough; only their contents are rewritten for each block.
            if (symbol == "midi_in") {
                lilv_instance_connect_port(instance_, p, midiBuffer_.data());
            } else if (symbol == "notify") {
                // Remembered so that the run loops neither prepare nor read a port that is
                // connected to null.
                notifyConnected_ = withNotify;
                lilv_instance_connect_port(instance_, p, withNotify ? notifyBuffer_.data() : nullptr);
            } else if (!IsAudio(symbol)) {
                // Output controls such as latency and pitch_hz are connected here too, which is
                // why a test can read them back through Control after a run.
                lilv_instance_connect_port(instance_, p, &controls[p]);
            }
        }
        lilv_instance_activate(instance_);
    }
    ~Host() {
        // LV2 wants an active instance deactivated before it is cleaned up. Both calls happen in
        // the destructor's body, while the buffers and the map that the instance points to still
        // exist.
        if (instance_ != nullptr) {
            lilv_instance_deactivate(instance_);
            lilv_instance_free(instance_);
        }
    }
    // A copy would share the instance and free it twice, and the plug-in would still be connected
    // to the first object's buffers.
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    bool Ready() const { return instance_ != nullptr; }
    // Restarts the same instance with its port connections and control values kept. Tests use it
    // after they set native_rate, and to see that a status message is sent again after activation.
    void Reactivate() {
        lilv_instance_deactivate(instance_);
        lilv_instance_activate(instance_);
    }
    // at() throws for an unknown symbol, so a misspelt control name fails the test and does not
    // quietly write to some other port.
    uint32_t Port(const std::string& symbol) const { return symbols_.at(symbol); }
    // A reference into the array the ports are connected to. Writing to an input is seen by the
    // plug-in at its next run; reading an output gives what the last run left there.
    float& Control(const std::string& symbol) { return controls[Port(symbol)]; }
    void Set(const std::vector<std::pair<std::string, float>>& values) {
        for (const auto& [symbol, value] : values) Control(symbol) = value;
    }

    // Runs `input` through in blocks whose sizes cycle through `blocks`; each
    // event goes into the block holding its frame, at its offset there (an
    // event's `frame` beyond the stream goes into the last block with that offset).
    std::vector<float> Run(const std::vector<float>& input, const std::vector<uint32_t>& blocks,
                           const std::vector<Event>& events = {}, bool inPlace = false) {
        std::vector<float> output(input.size(), 0.0f);
        // The plug-in works on this copy, so an in-place run overwrites it and leaves the caller's
        // input as it was for the next Host.
        std::vector<float> in(input);
        size_t position = 0;
        size_t next = 0;
        // `blocks` must not be empty and must not consist of zeros, or the position would not
        // move. With 1000 samples and blocks {512, 1, 37} the runs are 512, 1, 37 and then 450,
        // because the fourth takes 512 again and is cut to what is left.
        for (size_t b = 0; position < input.size(); ++b) {
            const uint32_t count =
                static_cast<uint32_t>(std::min<size_t>(blocks[b % blocks.size()], input.size() - position));
            // The final block accepts whatever events remain, however late they are. That is how a
            // test gets an event with an offset beyond its block into the plug-in.
            const bool last = position + count == input.size();
            // The sequence is emptied for each block; otherwise the plug-in would hear the events
            // of the block before once more.
            BeginSequence();
            while (next < events.size() &&
                   (events[next].frame < static_cast<int64_t>(position + count) || last)) {
                // Turns the stream frame into an offset in this block: frame 1000 in the block
                // that starts at 512 becomes 488. A negative frame goes into the first block and
                // keeps its negative offset.
                AddEvent(events[next].frame - static_cast<int64_t>(position), events[next]);
                ++next;
            }
            float* inData = in.data() + position;
            float* outData = inPlace ? inData : output.data() + position;
            // Connected again for each block because both pointers advance with `position`. LV2
            // allows ports to be connected anew between runs.
            lilv_instance_connect_port(instance_, Port("in"), inData);
            lilv_instance_connect_port(instance_, Port("out"), outData);
            // What run() itself allocates: operator new calls, and heap bytes kept.
            const long allocationsBefore = zk::test::AllocationCount();
            // Bytes in use on the C library's heap. This also notices malloc calls that do not
            // pass through operator new. Both figures are taken right around run(), so the vectors
            // this function allocates itself do not count.
            const size_t heapBefore = mallinfo2().uordblks;
            if (notifyConnected_) ClearNotify();
            lilv_instance_run(instance_, count);
            allocationsInRun += zk::test::AllocationCount() - allocationsBefore;
            // Counts runs after which the heap figure differs, not bytes. A block freed again
            // within the same run does not show here; if it came from operator new, the count
            // above has it.
            heapChangesInRun += mallinfo2().uordblks != heapBefore ? 1 : 0;
            // Must come after both measurements, since storing the notifications allocates memory
            // of its own.
            if (notifyConnected_) CollectNotify(static_cast<int64_t>(position));
            position += count;
        }
        return inPlace ? in : output;
    }

    // The stereo plug-in: `left` and `right` through in blocks of `block`.
    Pair RunStereo(const std::vector<float>& left, const std::vector<float>& right, uint32_t block) {
        // `right` must be at least as long as `left`, whose length decides the number of samples,
        // and `block` must not be 0. No events are sent: each run gets an empty sequence.
        // Notifications are not collected here, only the allocation figures.
        Pair output{std::vector<float>(left.size(), 0.0f), std::vector<float>(left.size(), 0.0f)};
        for (size_t position = 0; position < left.size(); position += block) {
            const auto count = static_cast<uint32_t>(std::min<size_t>(block, left.size() - position));
            BeginSequence();
            // The caller's vectors are connected directly, without the copy Run makes, so this
            // relies on the plug-in not writing to its inputs. Several tests pass the same vector
            // for both channels.
            lilv_instance_connect_port(instance_, Port("in_l"), const_cast<float*>(left.data() + position));
            lilv_instance_connect_port(instance_, Port("in_r"), const_cast<float*>(right.data() + position));
            lilv_instance_connect_port(instance_, Port("out_l"), output.left.data() + position);
            lilv_instance_connect_port(instance_, Port("out_r"), output.right.data() + position);
            const long allocationsBefore = zk::test::AllocationCount();
            const size_t heapBefore = mallinfo2().uordblks;
            if (notifyConnected_) ClearNotify();
            lilv_instance_run(instance_, count);
            allocationsInRun += zk::test::AllocationCount() - allocationsBefore;
            heapChangesInRun += mallinfo2().uordblks != heapBefore ? 1 : 0;
        }
        return output;
    }

    // The status messages among the notifications, in order.
    std::vector<std::pair<int64_t, zk::lv2::StatusMessage>> StatusMessages() const {
        // Leaves out notifications that ReadStatus does not accept. A test can therefore compare
        // the two counts to learn whether anything other than a status message was sent.
        std::vector<std::pair<int64_t, zk::lv2::StatusMessage>> messages;
        for (const Notification& n : notifications) {
            // Starts from the defaults for each notification, so values read from one cannot carry
            // over into the next.
            zk::lv2::StatusMessage message = zk::lv2::DefaultStatusMessage();
            if (zk::lv2::ReadStatus(n.atom.data(), static_cast<uint32_t>(n.atom.size()), statusUris, message)) {
                messages.emplace_back(n.frame, message);
            }
        }
        return messages;
    }

    // An atom sequence whose declared size runs past its last whole event.
    void CorruptNextSequence() { corrupt_ = true; }
    // The notify buffer's size as the host hands it to run() (at most the default).
    void SetNotifyBytes(size_t bytes) { notifyBytes_ = std::min(bytes, kNotifyBufferBytes); }

private:
    // Makes an empty sequence. An atom's size does not include its own header, so with no events
    // it is just the 8 bytes of the sequence body. Unit 0 means that event times are in frames.
    void BeginSequence() {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(midiBuffer_.data());
        sequence->atom.type = sequence_;
        sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
        sequence->body.unit = 0;
        sequence->body.pad = 0;
    }
    // Appends one event behind those already written: its 16-byte header, its bytes, and padding
    // up to the next multiple of 8. BeginSequence must have run for this block, as the sequence's
    // size is what tells where to write.
    void AddEvent(int64_t offset, const Event& event) {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(midiBuffer_.data());
        auto* bytes = reinterpret_cast<uint8_t*>(&sequence->body);
        // The size is counted from the start of the body, so it is also the offset of the first
        // free byte: 8 for the first event.
        const uint32_t at = sequence->atom.size;
        const auto size = static_cast<uint32_t>(event.bytes.size());
        // An event that does not fit is dropped. The extra 8 stands for the atom header in front
        // of the body. The limit for the event's end is then 16376, a multiple of 8 like `at`, so
        // the padding stays inside the buffer as well.
        if (at + sizeof(LV2_Atom_Event) + size + 8 > kMidiBufferBytes) return;
        auto* header = reinterpret_cast<LV2_Atom_Event*>(bytes + at);
        header->time.frames = offset;
        header->body.type = event.midi ? midiEvent_
                            : event.type.empty() ? other_
                                                 : UridMap::Map(&uridMap_, event.type.c_str());
        // The true length without the padding, which the reader rounds up by itself to find the
        // next event.
        header->body.size = size;
        // An empty vector may have a null data pointer, which memcpy must not be given even for 0
        // bytes.
        if (size > 0) std::memcpy(header + 1, event.bytes.data(), size);
        // Events in a sequence start on 8-byte boundaries. A 3-byte note takes 16 bytes of header
        // and 3 rounded up to 8, so the first note moves the size from 8 to 32.
        sequence->atom.size += static_cast<uint32_t>(sizeof(LV2_Atom_Event)) + ((size + 7u) & ~7u);
        // Applies to the next event added, then switches itself off. Only the event's own length
        // is falsified; the sequence's size still counts the bytes really written, and that
        // mismatch is what the plug-in has to survive. With no event to add, nothing is corrupted.
        if (corrupt_) {
            header->body.size = 100000;
            corrupt_ = false;
        }
    }

    // The notify port as a host hands it over: a chunk of the buffer's capacity.
    void ClearNotify() {
        auto* atom = reinterpret_cast<LV2_Atom*>(notifyBuffer_.data());
        atom->type = chunk_;
        atom->size = static_cast<uint32_t>(notifyBytes_ - sizeof(LV2_Atom));
    }
    void CollectNotify(int64_t position) {
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(notifyBuffer_.data());
        if (sequence->atom.type != sequence_) {
            ++malformedNotify;
            return;
        }
        LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(&event->body);
            notifications.push_back(
                Notification{position + event->time.frames,
                             std::vector<uint8_t>(bytes, bytes + sizeof(LV2_Atom) + event->body.size)});
        }
    }

    static constexpr size_t kMidiBufferBytes = 16384;
    static constexpr size_t kNotifyBufferBytes = 8192;
    const LilvPlugin* plugin_ = nullptr;
    LilvInstance* instance_ = nullptr;
    uint32_t ports_ = 0;
    UridMap uridMap_;
    LV2_URID_Map map_{};
    LV2_Feature mapFeature_{};
    LV2_URID midiEvent_ = 0;
    LV2_URID sequence_ = 0;
    LV2_URID other_ = 0;
    LV2_URID chunk_ = 0;
    bool notifyConnected_ = false;
    size_t notifyBytes_ = kNotifyBufferBytes;
    // Held as 64-bit words and not as bytes, because atoms must lie on 8-byte boundaries. The MIDI
    // buffer below is built the same way.
    std::vector<uint64_t> notifyBuffer_ = std::vector<uint64_t>(kNotifyBufferBytes / 8, 0);
    std::map<std::string, uint32_t> symbols_;
    std::vector<uint64_t> midiBuffer_ = std::vector<uint64_t>(kMidiBufferBytes / 8, 0);
    bool corrupt_ = false;

public:
    std::vector<float> controls;
    // The figures and lists from here on add up over successive runs. A test that wants to leave
    // out a warm-up run sets them to zero or clears them itself.
    long allocationsInRun = 0;
    long heapChangesInRun = 0;
    std::vector<Notification> notifications;
    long malformedNotify = 0;  // runs after which the notify port held no sequence
    zk::lv2::StatusUris statusUris{};
};

// The phase is worked out from the sample number each time, so a long tone gathers no rounding
// drift and its frequency can be checked to within a cent.
std::vector<float> Sine(double hz, double rate, double seconds, float amplitude = 0.5f) {
    std::vector<float> samples(static_cast<size_t>(seconds * rate));
    for (size_t n = 0; n < samples.size(); ++n) {
        samples[n] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(n) / rate));
    }
    return samples;
}

// A sung-like line: a tone with harmonics gliding between notes, with vibrato.
std::vector<float> SungLine(double rate, double seconds) {
    std::vector<float> samples(static_cast<size_t>(seconds * rate));
    double phase = 0.0;
    for (size_t n = 0; n < samples.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        // Climbs two semitones every half second, with 0.3 semitones of vibrato five times a
        // second. Between 1.0 and 1.5 seconds floor(t * 2) is 2, so the centre is 4 semitones
        // above 220 Hz, about 277 Hz.
        const double hz = 220.0 * std::pow(2.0, (std::floor(t * 2.0) * 2.0 + 0.3 * std::sin(2 * M_PI * 5 * t)) / 12.0);
        // The phase is summed up sample by sample, so the wave stays continuous where the pitch
        // steps. Computing it from t and the current pitch would make a click at each new note.
        phase += 2.0 * M_PI * hz / rate;
        samples[n] = static_cast<float>(0.3 * std::sin(phase) + 0.12 * std::sin(2 * phase) + 0.05 * std::sin(3 * phase));
    }
    return samples;
}

// Amplitude of the component at `hz` over [begin, end), by correlation.
double Amplitude(const std::vector<float>& x, double rate, double hz, size_t begin, size_t end) {
    // Correlates the range with a cosine and a sine under a Hann window, so the result does not
    // depend on the phase. The range must not be empty.
    double re = 0.0;
    double im = 0.0;
    for (size_t n = begin; n < end; ++n) {
        // The window fades both ends, so that neighbouring tones, such as the other notes of a
        // chord, leak little into the result when the range does not hold whole periods.
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(n - begin) / static_cast<double>(end - begin));
        const double angle = 2 * M_PI * hz * static_cast<double>(n) / rate;
        re += w * x[n] * std::cos(angle);
        im += w * x[n] * std::sin(angle);
    }
    // The window averages one half and the correlation gives another half, hence the factor 4. A
    // sine of amplitude 0.5 over 10000 samples sums to about 1250, and 4 * 1250 / 10000 is 0.5
    // again.
    return 4.0 * std::hypot(re, im) / static_cast<double>(end - begin);
}

// The strongest frequency within ±100 cents of `hz`, in cents from it.
double PeakCents(const std::vector<float>& x, double rate, double hz, size_t begin, size_t end) {
    // Starts below any amplitude, so the first candidate is taken. In pure silence no later one
    // beats it and the answer is -100, which fails the callers' 20-cent tolerance and cannot pass
    // for a tuned note.
    double best = -1.0;
    double bestCents = 0.0;
    // Tries steps of 4 cents, so the answer is a multiple of 4. That is fine enough for a
    // tolerance of 20.
    for (int cents = -100; cents <= 100; cents += 4) {
        const double a = Amplitude(x, rate, hz * std::pow(2.0, cents / 1200.0), begin, end);
        if (a > best) {
            best = a;
            bestCents = cents;
        }
    }
    return bestCents;
}

// Sums in double so that small tails are not lost. An empty range gives 0/0, a NaN, which fails
// any EXPECT_LT or EXPECT_GT it meets.
double Rms(const std::vector<float>& x, size_t begin, size_t end) {
    double sum = 0.0;
    for (size_t n = begin; n < end; ++n) sum += static_cast<double>(x[n]) * x[n];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

// Equal temperament on A4, note 69, at 440 Hz: note 57 gives 220 Hz and note 60 about 261.6 Hz.
double MidiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Status 0x90 is a note-on on the first channel. A test that needs another channel changes the low
// four bits of this byte.
Event NoteOn(int64_t frame, int note, int velocity = 127) {
    return Event{frame, {0x90, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)}};
}
Event NoteOff(int64_t frame, int note) { return Event{frame, {0x80, static_cast<uint8_t>(note), 0}}; }
// The tests send number 64, the sustain pedal, and number 123, all notes off.
Event Controller(int64_t frame, int number, int value) {
    return Event{frame, {0xB0, static_cast<uint8_t>(number), static_cast<uint8_t>(value)}};
}

// C4, E4 and G4 held from about `onAt` (a few samples apart) to `offAt`, at velocity 100.
constexpr int kHeldChord[3] = {60, 64, 67};
std::vector<Event> HeldChord(int64_t onAt, int64_t offAt) {
    std::vector<Event> events;
    for (int note : kHeldChord) events.push_back(NoteOn(onAt + note, note, 100));
    for (int note : kHeldChord) events.push_back(NoteOff(offAt, note));
    return events;
}

// Mixes a single sample, odd lengths and a block longer than the 2048-sample latency. The sizes
// add up to 8034, so the block edges drift against any power-of-two frame inside the plug-in.
const std::vector<uint32_t> kVaryingBlocks = {512, 1, 37, 1024, 300, 4096, 64, 2000};

// The plug-ins' defaults that are not the machine's, as render-tool options
// (later options of the same name win).
const std::string kPluginDefaults = "--detector periodicity --output-gain -8 ";

TEST(Lv2Host, TheBundleLoadsAndReportsItsLatencyPort) {
    World& w = World::Get();
    ASSERT_NE(w.plugin, nullptr) << "plug-in not found in " << ZKCHORD_LV2_BUNDLE;
    ASSERT_TRUE(lilv_plugin_has_latency(w.plugin));
    const uint32_t latencyPort = lilv_plugin_get_latency_port_index(w.plugin);
    Host host(48000);
    ASSERT_TRUE(host.Ready());
    EXPECT_EQ(latencyPort, host.Port("latency"));
    EXPECT_EQ(lilv_plugin_get_num_ports(w.plugin), 72u);
}

class Lv2Rates : public testing::TestWithParam<double> {};

TEST_P(Lv2Rates, HeldNotesSoundInTheInputsVoiceAndNoteOffSilencesThem) {
    const double rate = GetParam();
    Host host(rate);
    ASSERT_TRUE(host.Ready());
    // PitchShift with the detector on: each voice lands on its held note.
    host.Set({{"voice_source", 1}, {"mode", 0}, {"pitch_detect", 1}});
    const std::vector<float> input = Sine(220.0, rate, 2.0);
    const auto onAt = static_cast<int64_t>(0.25 * rate);
    const auto offAt = static_cast<int64_t>(1.2 * rate);
    const std::vector<Event> events = HeldChord(onAt, offAt);
    const std::vector<float> output = host.Run(input, kVaryingBlocks, events);
    const auto latency = static_cast<size_t>(host.Control("latency"));
    if (rate <= 48000) {
        EXPECT_EQ(latency, static_cast<size_t>(kLatency));
    }

    // While held (after the latency and a few frames): each note's fundamental,
    // at about 0.09 to 0.15 for this input level and velocity (higher rates
    // resolve the 2048-sample frame more coarsely and lose more level).
    const auto begin = static_cast<size_t>(0.6 * rate);
    const auto end = static_cast<size_t>(1.1 * rate);
    for (int note : kHeldChord) {
        EXPECT_GT(Amplitude(output, rate, MidiHz(note), begin, end), 0.06) << "note " << note << " at " << rate;
        EXPECT_NEAR(PeakCents(output, rate, MidiHz(note), begin, end), 0.0, 20.0) << note << " at " << rate;
    }
    EXPECT_LT(Amplitude(output, rate, 220.0, begin, end), 0.02) << "the input itself is not in the output";
    // The detected pitch is reported.
    EXPECT_NEAR(host.Control("pitch_hz"), 220.0f, 3.0f);
    EXPECT_EQ(host.Control("pitch_note"), 57.0f);
    // After the note-offs, the latency and the frame: silence.
    const auto silentFrom = static_cast<size_t>(offAt) + 2 * latency + 512;
    EXPECT_LT(Rms(output, silentFrom, output.size()), 1e-4);
}

INSTANTIATE_TEST_SUITE_P(AtEachRate, Lv2Rates,
                         testing::Values(44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0));

// 44.1 kHz inside 88.2 and 176.4 kHz sessions, 48 kHz inside 96 and 192.
double MachineRate(double rate) { return std::fmod(rate, 44100.0) == 0.0 ? 44100.0 : 48000.0; }

// The detected pitch of a steady sine at `rate`, in cents from `note`; the
// detected note through `detectedNote`. `native` sets native_rate before the
// plug-in is activated again.
double DetectionCents(double rate, int note, bool native, float& detectedNote) {
    Host host(rate);
    // A figure that no tolerance accepts, so a Host that did not start fails the comparison in the
    // caller. The same value stands for no detected pitch, where the logarithm of 0 would
    // otherwise be taken.
    if (!host.Ready()) return 1e9;
    if (native) {
        host.Control("native_rate") = 1.0f;
        host.Reactivate();
    }
    host.Run(Sine(MidiHz(note), rate, 0.5), {512});
    detectedNote = host.Control("pitch_note");
    const float hz = host.Control("pitch_hz");
    // 1200 cents make an octave: 221.27 Hz read for a 220 Hz note gives about 10 cents. The sign
    // shows the direction, positive for sharp.
    return hz > 0.0f ? 1200.0 * std::log2(hz / MidiHz(note)) : 1e9;
}

TEST(Lv2HighRates, DetectionAboveFortyEightKilohertzIsAsGoodAsAtTheMachinesRate) {
    const int notes[] = {40, 45, 52, 57, 64, 69, 76, 81};  // E2 A2 E3 A3 E4 A4 E5 A5
    for (int note : notes) {
        // The figures of the rate the machine runs at inside each session rate.
        std::map<double, double> reference;
        // Measured first, since each higher rate is judged against the rate it converts to: note
        // 57 at 176.4 kHz against its 44.1 kHz figure, at 192 kHz against the 48 kHz one.
        for (double rate : {44100.0, 48000.0}) {
            float detected = 0.0f;
            reference[rate] = DetectionCents(rate, note, false, detected);
            ASSERT_EQ(detected, static_cast<float>(note)) << "at " << rate << ", note " << note;
        }
        for (double rate : {88200.0, 96000.0, 176400.0, 192000.0}) {
            float detected = 0.0f;
            const double cents = DetectionCents(rate, note, false, detected);
            const double machine = reference[MachineRate(rate)];
            EXPECT_EQ(detected, static_cast<float>(note)) << "note " << note << " at " << rate;
            // Within the machine rate's figure, give or take the converters' cent.
            EXPECT_NEAR(cents, machine, 1.0) << "note " << note << " at " << rate;
        }
    }
    // native_rate keeps the 2048-sample frame at the session rate: E2 at 96 kHz goes astray.
    float detected = 0.0f;
    const double converted = DetectionCents(96000, 40, false, detected);
    const double native = DetectionCents(96000, 40, true, detected);
    // Asks for an error at least 20 cents larger, so the test also notices if native_rate stops
    // having an effect.
    EXPECT_GT(std::fabs(native), std::fabs(converted) + 20.0) << "E2 at 96 kHz: " << native << " cents native";
}

// Where an impulse comes out of the wet path (a voice on the input's own note,
// the detector off) and of the dry path.
struct ImpulseArrival {
    // Both are distances in host samples from the impulse in the input to the largest sample of
    // the output, so they can be compared directly with the latency port.
    size_t wet;
    size_t dry;
    float latency;
};

ImpulseArrival ArrivalOfAnImpulse(double rate, bool native) {
    constexpr size_t kAt = 5000;
    std::vector<float> input(static_cast<size_t>(0.5 * rate), 0.0f);
    input[kAt] = 0.5f;
    // The first largest sample by absolute value, since the impulse may come out smaller, spread
    // or inverted. An output that is silent throughout gives 0.
    const auto peak = [](const std::vector<float>& x) {
        size_t best = 0;
        for (size_t n = 0; n < x.size(); ++n) {
            if (std::fabs(x[n]) > std::fabs(x[best])) best = n;
        }
        return best;
    };
    // A voice on note 69 with a base note of 69 and no detector is not shifted, so it passes the
    // impulse through at a clear position. Note 11 switches the other two voices off.
    const std::vector<std::pair<std::string, float>> unshifted = {
        {"pitch_detect", 0}, {"mode", 0}, {"base_note", 69}, {"note_1", 69}, {"note_2", 11}, {"note_3", 11}};
    Host wet(rate);
    Host dry(rate);
    wet.Set(unshifted);
    // Voice 1 is turned down and the dry signal is at 0 dB, so the peak that is found belongs to
    // the dry path.
    dry.Set({{"level_1", 0}, {"dry_level", 0}});
    if (native) {
        wet.Control("native_rate") = 1.0f;
        dry.Control("native_rate") = 1.0f;
    }
    // Both instances are activated again whether or not native_rate was set, so each case starts
    // from the same state.
    wet.Reactivate();
    dry.Reactivate();
    const size_t wetAt = peak(wet.Run(input, kVaryingBlocks));
    const size_t dryAt = peak(dry.Run(input, kVaryingBlocks));
    // A peak before the impulse would wrap around to a huge unsigned number and so fail the
    // comparison with the latency.
    return ImpulseArrival{wetAt - kAt, dryAt - kAt, wet.Control("latency")};
}

TEST(Lv2HighRates, TheReportedLatencyIsWhereAnImpulseComesOut) {
    struct Case {
        double rate;
        bool native;
    };
    const Case cases[] = {{44100, false}, {48000, false}, {88200, false}, {96000, false},
                          {176400, false}, {192000, false}, {96000, true}};
    for (const Case& c : cases) {
        const ImpulseArrival arrival = ArrivalOfAnImpulse(c.rate, c.native);
        // Only a session above 48 kHz that does not ask for native_rate goes through the
        // converters. The 96 kHz case with native_rate must therefore report the plain 2048.
        const bool converted = c.rate > 48000 && !c.native;
        // Converted: the machine's 2048 samples in host samples, and the converters' look-ahead.
        const float least = converted ? static_cast<float>(kLatency * c.rate / MachineRate(c.rate)) : kLatency;
        // Only a lower bound, because the converters add their own delay: at 96 kHz at least 2048
        // * 96000 / 48000 = 4096. The exact figure is checked below against where the impulse
        // really comes out.
        EXPECT_GE(arrival.latency, least) << c.rate;
        if (!converted) {
            EXPECT_EQ(arrival.latency, static_cast<float>(kLatency)) << c.rate;
        }
        // Exact equality is meant. These sample counts are whole numbers that a float holds
        // without rounding, and an error of one sample would put the track out of line in a
        // session.
        EXPECT_EQ(static_cast<float>(arrival.wet), arrival.latency) << c.rate << (c.native ? " native" : "");
        EXPECT_EQ(static_cast<float>(arrival.dry), arrival.latency) << c.rate << (c.native ? " native" : "");
    }
}

// native_rate is read in run(), where LV2 promises port values: a change takes
// effect at the next block, which starts the stream again at the new rate, and
// the latency port reports the new path's latency in that same run.
TEST(Lv2HighRates, NativeRateSwitchesAtTheNextBlockAndTheLatencyPortFollows) {
    constexpr double kRate = 88200;
    constexpr size_t kAt = 3000;
    std::vector<float> impulse(static_cast<size_t>(0.25 * kRate), 0.0f);
    impulse[kAt] = 0.5f;
    const auto peak = [](const std::vector<float>& x) {
        return static_cast<size_t>(std::max_element(x.begin(), x.end(), [](float a, float b) {
                                       return std::fabs(a) < std::fabs(b);
                                   }) - x.begin());
    };
    Host host(kRate);
    ASSERT_TRUE(host.Ready());
    host.Set({{"pitch_detect", 0}, {"mode", 0}, {"base_note", 69}, {"note_1", 69}, {"note_2", 11}, {"note_3", 11}});
    const size_t converted = peak(host.Run(impulse, {512})) - kAt;
    const float convertedLatency = host.Control("latency");
    EXPECT_EQ(static_cast<float>(converted), convertedLatency);
    EXPECT_GT(convertedLatency, static_cast<float>(kLatency));
    for (const float native : {1.0f, 0.0f, 1.0f}) {
        host.Control("native_rate") = native;
        const size_t arrival = peak(host.Run(impulse, {300})) - kAt;
        const float expected = native == 1.0f ? static_cast<float>(kLatency) : convertedLatency;
        EXPECT_EQ(host.Control("latency"), expected) << "native_rate " << native;
        EXPECT_EQ(static_cast<float>(arrival), expected) << "native_rate " << native;
    }
}

TEST(Lv2Host, TheMidiChannelPortPicksTheChannelItListensTo) {
    // The control counts from 1 and the status byte from 0, so control 2 hears event channel 1 and
    // not 0. The cases sit on both sides of that step and at the top end, 16 with 15 and 14.
    struct Case {
        float channelControl;  // 0 omni, 1..16
        uint8_t eventChannel;  // 0..15 in the status byte
        bool sounds;
    };
    const Case cases[] = {{0, 0, true}, {0, 9, true}, {1, 0, true}, {2, 0, false},
                          {2, 1, true}, {16, 15, true}, {16, 14, false}};
    const double rate = 48000;
    const std::vector<float> input = Sine(220.0, rate, 1.0);
    for (const Case& c : cases) {
        Host host(rate);
        ASSERT_TRUE(host.Ready());
        host.Set({{"voice_source", 1}, {"mode", 0}, {"midi_channel", c.channelControl}});
        Event on = NoteOn(1000, 64, 100);
        // The channel is the low four bits of the status byte: event channel 9 gives 0x99.
        on.bytes[0] = static_cast<uint8_t>(0x90 | c.eventChannel);
        const std::vector<float> output = host.Run(input, {256}, {on});
        const double level = Amplitude(output, rate, MidiHz(64), 24000, 46000);
        if (c.sounds) {
            // The plus sign makes the uint8_t an int, so a failure prints a number and not a
            // control character.
            EXPECT_GT(level, 0.06) << "channel control " << c.channelControl << ", event channel " << +c.eventChannel;
        } else {
            // Silence is asked of the whole stream here, so that even a short burst at the note-on
            // fails.
            EXPECT_LT(Rms(output, 0, output.size()), 1e-4)
                << "channel control " << c.channelControl << ", event channel " << +c.eventChannel;
        }
    }
}

// Notes held (and pedalled) on a channel stop when the plug-in stops listening
// to it, though their note-offs, sent on that channel afterwards, are not heard.
TEST(Lv2Host, SwitchingTheMidiChannelReleasesTheNotesOfTheOldOne) {
    const double rate = 48000;
    Host host(rate);
    ASSERT_TRUE(host.Ready());
    host.Set({{"voice_source", 1}, {"mode", 0}, {"midi_channel", 1}});
    const std::vector<float> held = Sine(220.0, rate, 1.0);
    const std::vector<float> before =
        host.Run(held, {256}, {Controller(100, 64, 127), NoteOn(1000, 64), NoteOn(1000, 67), NoteOff(2000, 67)});
    EXPECT_GT(Amplitude(before, rate, MidiHz(64), 24000, 46000), 0.06);
    EXPECT_GT(Amplitude(before, rate, MidiHz(67), 24000, 46000), 0.06) << "held by the pedal";
    host.Control("midi_channel") = 2;
    const std::vector<float> after = Sine(220.0, rate, 1.0);
    const std::vector<float> output = host.Run(after, {256}, {NoteOff(3000, 64), Controller(4000, 64, 0)});
    EXPECT_LT(Rms(output, 2 * kLatency + 512, output.size()), 1e-4);
    // Back on channel 1 nothing was left behind: no pedal down, no note.
    host.Control("midi_channel") = 1;
    const std::vector<float> again = host.Run(after, {256}, {NoteOn(100, 60), NoteOff(30000, 60)});
    EXPECT_GT(Amplitude(again, rate, MidiHz(60), 12000, 28000), 0.06) << "a new note sounds";
    EXPECT_LT(Rms(again, 30000 + 2 * kLatency + 512, again.size()), 1e-4) << "and stops at its note-off";
}

TEST(Lv2Host, TheSustainPedalHoldsNotesAfterTheirNoteOffs) {
    const double rate = 48000;
    Host host(rate);
    ASSERT_TRUE(host.Ready());
    host.Set({{"voice_source", 1}, {"mode", 0}, {"output_gain", 0}});
    const std::vector<float> input = Sine(220.0, rate, 2.0);
    const std::vector<Event> events = {Controller(1000, 64, 127), NoteOn(1000, 64), NoteOff(12000, 64),
                                       Controller(60000, 64, 0)};
    const std::vector<float> output = host.Run(input, {480}, events);
    // Released at 12000 but held by the pedal until 60000.
    EXPECT_GT(Amplitude(output, rate, MidiHz(64), 30000, 58000), 0.2);
    EXPECT_LT(Rms(output, 60000 + 2 * kLatency + 512, output.size()), 1e-4);
}

// The order in `released` is the whole point of a case: the keys are pressed together, in
// ascending order, and let go one by one as listed.
struct ReleaseCase {
    float mode;                 // 0 PitchShift, 1 Harmonizer
    std::vector<int> released;  // the held keys, in the order they are released
};

// GoogleTest finds this by its name and argument type and prints the case with it; otherwise a
// failure would show the struct's raw bytes.
void PrintTo(const ReleaseCase& c, std::ostream* out) {
    *out << (c.mode == 0.0f ? "PitchShift, released" : "Harmonizer, released");
    for (int note : c.released) *out << ' ' << note;
}

class Lv2ReleaseOrders : public testing::TestWithParam<ReleaseCase> {};

// In Harmonizer mode the machine sounds nothing while its first track has no
// note; the keyboard must not let the first key's release silence the others.
TEST_P(Lv2ReleaseOrders, WhateverIsStillHeldKeepsSounding) {
    const ReleaseCase& c = GetParam();
    const double rate = 48000;
    const auto segment = static_cast<int64_t>(0.6 * rate);
    const std::vector<float> input = Sine(220.0, rate, 0.8 + 0.6 * static_cast<double>(c.released.size()));
    // Sung A3 in C major: C5, E5 and G5 pick A3, C4 and E4 in Harmonizer mode.
    const std::map<int, double> harmonizerHz = {{72, 220.0}, {76, MidiHz(60)}, {79, MidiHz(64)}};
    std::vector<int> held = c.released;
    std::sort(held.begin(), held.end());
    std::vector<Event> events;
    for (int note : held) events.push_back(NoteOn(4800, note, 100));
    const auto firstRelease = static_cast<int64_t>(0.8 * rate);
    for (size_t k = 0; k < c.released.size(); ++k) {
        events.push_back(NoteOff(firstRelease + static_cast<int64_t>(k) * segment, c.released[k]));
    }
    Host host(rate);
    ASSERT_TRUE(host.Ready());
    // The machine's own detector and full level, as the thresholds below were set for.
    host.Set({{"voice_source", 1}, {"mode", c.mode}, {"output_gain", 0}, {"detector", 0}});
    const std::vector<float> output = host.Run(input, kVaryingBlocks, events);

    // Before each release, and between releases, every key still down is heard.
    for (size_t k = 0; k < c.released.size(); ++k) {
        const int64_t from = k == 0 ? 4800 : firstRelease + static_cast<int64_t>(k - 1) * segment;
        const auto begin = static_cast<size_t>(from + 2 * kLatency);
        const auto end = static_cast<size_t>(firstRelease + static_cast<int64_t>(k) * segment);
        for (int note : held) {
            const double hz = c.mode == 0.0f ? MidiHz(note) : harmonizerHz.at(note);
            EXPECT_GT(Amplitude(output, rate, hz, begin, end), 0.05)
                << "mode " << c.mode << ", note " << note << " held after " << k << " releases";
        }
        held.erase(std::find(held.begin(), held.end(), c.released[k]));
    }
    const auto silentFrom = static_cast<size_t>(firstRelease + static_cast<int64_t>(c.released.size() - 1) * segment) +
                            2 * kLatency + 512;
    EXPECT_LT(Rms(output, silentFrom, output.size()), 1e-4);
}

std::vector<ReleaseCase> ReleaseCases() {
    std::vector<ReleaseCase> cases;
    for (float mode : {0.0f, 1.0f}) {
        // The keys must be listed in ascending order: next_permutation runs from the sorted order
        // to the last one and then returns false. Two keys give 2 orders and three give 6, so both
        // modes together make 16 cases.
        for (std::vector<int> order : {std::vector<int>{72, 76}, std::vector<int>{72, 76, 79}}) {
            do {
                cases.push_back({mode, order});
            } while (std::next_permutation(order.begin(), order.end()));
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(TwoAndThreeKeys, Lv2ReleaseOrders, testing::ValuesIn(ReleaseCases()),
                         [](const testing::TestParamInfo<ReleaseCase>& param) {
                             // Joined with underscores because GoogleTest takes only letters,
                             // digits and underscores in a name, for example PitchShift_76_72.
                             std::string name = param.param.mode == 0.0f ? "PitchShift" : "Harmonizer";
                             for (int note : param.param.released) name += "_" + std::to_string(note);
                             return name;
                         });

TEST(Lv2Host, InHarmonizerModeAHeldNotePicksAScaleDegreeLikeATracksNote) {
    // The same chord from the keyboard and from the note controls: same samples.
    const double rate = 44100;
    const std::vector<float> input = SungLine(rate, 2.0);
    Host fromMidi(rate);
    Host fromControls(rate);
    ASSERT_TRUE(fromMidi.Ready() && fromControls.Ready());
    // The order of the note-ons decides which voice takes which note, and detune_2 shows it, as it
    // acts on the second voice alone. Here that is note 72 on both sides.
    fromMidi.Set({{"voice_source", 1}, {"scale", 1}, {"root", 9}, {"detune_2", 7}});
    fromControls.Set({{"note_1", 76}, {"note_2", 72}, {"note_3", 81}, {"level_3", 65}, {"scale", 1},
                      {"root", 9}, {"detune_2", 7}});
    // Velocity 64 answers to a level of 65 on the control side, and full velocity to the levels
    // left at their defaults. The two runs use different blocks as well, so the comparison covers
    // that too.
    const std::vector<float> a =
        fromMidi.Run(input, kVaryingBlocks, {NoteOn(0, 76), NoteOn(0, 72), NoteOn(0, 81, 64)});
    const std::vector<float> b = fromControls.Run(input, {256});
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float)));
    // Two silent outputs would be equal as well; this makes sure there was something to compare.
    EXPECT_GT(Rms(a, 20000, a.size()), 0.05);
}

TEST(Lv2Host, EventsTakeEffectAtTheirFrameOffsetWhateverTheBlocks) {
    const double rate = 48000;
    const std::vector<float> input = SungLine(rate, 1.5);
    const std::vector<Event> events = {NoteOn(3001, 67), NoteOn(7777, 71, 90), NoteOff(20000, 67),
                                       Controller(33333, 123, 0), NoteOn(40001, 62)};
    std::vector<float> first;
    // The last pattern puts block edges right on events: blocks of 3001 and 4776 samples make the
    // second block start at frame 3001 and the third at 7777, the frames of the first two notes.
    // One-sample blocks give every event an offset of 0.
    for (const std::vector<uint32_t>& blocks :
         std::vector<std::vector<uint32_t>>{{4096}, {1}, {333}, kVaryingBlocks, {3001, 4776, 64}}) {
        Host host(rate);
        ASSERT_TRUE(host.Ready());
        host.Set({{"voice_source", 1}, {"mode", 0}});
        const std::vector<float> output = host.Run(input, blocks, events);
        // The first pattern becomes the reference for the others, after a check that it is not
        // silent.
        if (first.empty()) {
            first = output;
            EXPECT_GT(Rms(output, 12000, 20000), 0.05);
        } else {
            EXPECT_EQ(0, std::memcmp(first.data(), output.data(), first.size() * sizeof(float)))
                << "first block " << blocks[0];
        }
    }
    // An event later by one frame of the machine changes the output.
    Host later(rate);
    later.Set({{"voice_source", 1}, {"mode", 0}});
    std::vector<Event> moved = events;
    // Frame 3257 is still before the next event at 7777, so the list stays sorted. Without this
    // counter-check the test would also pass if the offsets had no effect.
    moved[0].frame += 256;
    const std::vector<float> output = later.Run(input, {512}, moved);
    EXPECT_NE(0, std::memcmp(first.data(), output.data(), first.size() * sizeof(float)));
}

// Files through libsndfile, float; `samples` interleaved, mono by default.
void WriteWav(const std::string& path, const std::vector<float>& samples, int rate, int channels = 1) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    // 32-bit float samples go through the file unchanged, which the bit-for-bit comparisons with
    // the render tool depend on.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // Ends only this helper and not the test that called it; the caller notices a missing file
    // when the render tool fails on it.
    ASSERT_NE(file, nullptr) << path;
    // This call counts frames and not samples, so the length is divided by the number of channels.
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels)));
    sf_close(file);
}

// Returns an empty vector if the file cannot be opened, which the callers' size check reports.
// Several channels come back interleaved: left, right, left, right.
std::vector<float> ReadWav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

// Samples whose bits differ between two renders of the same length.
size_t DifferingSamples(const std::vector<float>& a, const std::vector<float>& b) {
    size_t differing = 0;
    for (size_t n = 0; n < a.size() && n < b.size(); ++n) differing += std::memcmp(&a[n], &b[n], sizeof(float)) != 0;
    return differing;
}

// `renderOptions` and `controls` must describe the same settings in two notations. A setting
// changed in only one of them shows up as differing samples.
struct RenderCase {
    const char* name;
    const char* renderOptions;
    std::vector<std::pair<std::string, float>> controls;
};

class Lv2AgainstRender : public testing::TestWithParam<RenderCase> {};

TEST_P(Lv2AgainstRender, ControlRendersAreBitIdenticalToTheRenderTools) {
    const RenderCase& c = GetParam();
    const int rate = 44100;
    const std::vector<float> input = SungLine(rate, 3.0);
    const std::string dir = testing::TempDir();
    const std::string in = dir + "lv2-render-in-" + c.name + ".wav";
    const std::string out = dir + "lv2-render-out-" + c.name + ".wav";
    WriteWav(in, input, rate);
    const std::string command = std::string("'") + ZKCHORD_RENDER + "' --raw " + kPluginDefaults + c.renderOptions + " '" + in +
                                "' '" + out + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<float> expected = ReadWav(out);
    ASSERT_EQ(expected.size(), input.size());

    Host host(rate);
    ASSERT_TRUE(host.Ready());
    host.Set(c.controls);
    const std::vector<float> output = host.Run(input, kVaryingBlocks);
    EXPECT_EQ(DifferingSamples(output, expected), 0u) << c.name;
    EXPECT_GT(Rms(output, kLatency, output.size()), 0.01) << c.name;
    std::remove(in.c_str());
    std::remove(out.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    SameSettings, Lv2AgainstRender,
    testing::Values(
        RenderCase{"defaults", "", {}},
        RenderCase{"minor",
                   "--scale Harm.Minor --root A --shift 1 --notes E5,G5,C4 --velocity 2=96 --detune 1=-6 --detune 2=+6",
                   {{"scale", 1}, {"root", 9}, {"scale_shift", 1}, {"note_1", 76}, {"note_2", 79}, {"note_3", 60},
                    {"level_2", 96}, {"detune_1", -6}, {"detune_2", 6}}},
        RenderCase{"fixed", "--mode pitchshift --detect off --base-note A4 --notes E5,off,A5 --detune 1=+10",
                   {{"mode", 0}, {"pitch_detect", 0}, {"base_note", 69}, {"note_1", 76}, {"note_2", 11},
                    {"note_3", 81}, {"detune_1", 10}}},
        RenderCase{"levels", "--vonk off --input-gain 6 --output-gain -3.5 --dry -12",
                   {{"vonk_hack", 0}, {"input_gain", 6}, {"output_gain", -3.5f}, {"dry_level", -12}}},
        RenderCase{"natural", "--detector periodicity --formants preserve --notes C5,E5,A4",
                   {{"detector", 1}, {"formants", 1}, {"note_3", 69}}},
        RenderCase{"live", "--engine live --notes C5,E5,A4 --velocity 3=90 --dry -12",
                   {{"engine", 1}, {"note_3", 69}, {"level_3", 90}, {"dry_level", -12}}},
        RenderCase{"liveFixed",
                   "--engine live --lowest-pitch 150 --mode pitchshift --detect off --base-note A4 --notes E5,A5 "
                   "--detune 2=+10",
                   {{"engine", 1}, {"lowest_pitch", 150}, {"mode", 0}, {"pitch_detect", 0}, {"base_note", 69},
                    {"note_1", 76}, {"note_2", 81}, {"note_3", 11}, {"detune_2", 10}}}),
    [](const testing::TestParamInfo<RenderCase>& param) { return std::string(param.param.name); });

// Hostile samples on the dry path: the render tool and the plug-in bound the dry
// signal as the machine's intake bounds its input, so both give the same finite
// samples. The machine's own output is off (`--notes off`, every note Off), so
// what comes out is the dry signal alone.
// A format-0 MIDI file of `events` (frames at 48 kHz, multiples of 50: at 480
// ticks per quarter note and 120 bpm a tick is 1/960 s, 50 samples).
void WriteMidiFile(const std::string& path, const std::vector<Event>& events) {
    std::vector<uint8_t> track;
    int64_t tick = 0;
    for (const Event& e : events) {
        int64_t delta = e.frame / 50 - tick;
        tick += delta;
        uint8_t quantity[4];
        int n = 0;
        do {
            quantity[n++] = static_cast<uint8_t>(delta & 0x7F);
            delta >>= 7;
        } while (delta > 0);
        while (n-- > 0) track.push_back(static_cast<uint8_t>(quantity[n] | (n > 0 ? 0x80 : 0)));
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    const auto size = static_cast<uint32_t>(track.size());
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k',
                                 static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                                 static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    file.insert(file.end(), track.begin(), track.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
}

// A song: the render tool plays a MIDI file's notes and --at edits as the
// plug-in plays the same events and control changes, sample for sample.
TEST(Lv2Host, ASongFromAMidiFileAndTimedEditsRendersAsThePluginPlaysIt) {
    constexpr int kRate = 48000;
    const std::vector<float> input = SungLine(kRate, 4.0);
    std::vector<Event> events = {NoteOn(12000, 60),   NoteOn(24000, 64, 90), Controller(48000, 64, 127),
                                 NoteOff(57600, 60),  NoteOff(62400, 64),    NoteOn(72000, 67, 100),
                                 Controller(96000, 64, 0), NoteOn(105600, 72), Controller(144000, 123, 0),
                                 NoteOn(153600, 65),  NoteOn(163200, 69)};
    events[7].bytes[0] = 0x91;  // channel 2: heard in omni
    const std::string dir = testing::TempDir();
    const std::string midi = dir + "lv2-song.mid";
    const std::string in = dir + "lv2-song-in.wav";
    const std::string out = dir + "lv2-song-out.wav";
    WriteMidiFile(midi, events);
    WriteWav(in, input, kRate);
    // Edits at 1.75 s (84000) and at bar 2, beat 2 at 120 bpm in 3/4: 2 s (96000).
    const std::string command = std::string("'") + ZKCHORD_RENDER + "' --raw " + kPluginDefaults + "--midi '" + midi +
                                "' --at 1.75 root=A --tempo 120 --beats-per-bar 3 --at 2:2 scale=Harm.Minor '" + in +
                                "' '" + out + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<float> expected = ReadWav(out);
    ASSERT_EQ(expected.size(), input.size());

    Host host(kRate);
    ASSERT_TRUE(host.Ready());
    host.Set({{"voice_source", 1}});
    struct Segment {
        size_t end;
        std::vector<std::pair<std::string, float>> controlsAfter;
    };
    const Segment segments[] = {{84000, {{"root", 9}}}, {96000, {{"scale", 1}}}, {input.size(), {}}};
    std::vector<float> output;
    size_t start = 0;
    for (const Segment& segment : segments) {
        std::vector<Event> inside;
        for (Event e : events) {
            if (e.frame < static_cast<int64_t>(start) || e.frame >= static_cast<int64_t>(segment.end)) continue;
            e.frame -= static_cast<int64_t>(start);
            inside.push_back(e);
        }
        const std::vector<float> part(input.begin() + static_cast<std::ptrdiff_t>(start),
                                      input.begin() + static_cast<std::ptrdiff_t>(segment.end));
        const std::vector<float> played = host.Run(part, kVaryingBlocks, inside);
        output.insert(output.end(), played.begin(), played.end());
        host.Set(segment.controlsAfter);
        start = segment.end;
    }
    EXPECT_EQ(DifferingSamples(output, expected), 0u);
    EXPECT_GT(Rms(output, 24000 + kLatency, 48000 + kLatency), 0.01);  // the held notes sound
    std::remove(midi.c_str());
    std::remove(in.c_str());
    std::remove(out.c_str());
}

// Hostile samples on the dry path: the render tool and the plug-in bound the dry
// signal as the machine's intake bounds its input, so both give the same finite
// samples. The machine's own output is off (`--notes off`, every note Off), so
// what comes out is the dry signal alone.
TEST(Lv2Host, HostileSamplesOnTheDryPathGiveTheRenderToolsFiniteSamples) {
    const int rate = 44100;
    const float kInf = std::numeric_limits<float>::infinity();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kDenormal = std::numeric_limits<float>::denorm_min();
    const float hostile[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, kDenormal, -kDenormal, 0.5f, -0.0f};
    std::vector<float> input(4 * kLatency, 0.0f);
    // Repeats the nine values over 8192 samples, so sample n holds hostile[n % 9], and each value
    // meets varying places within a block.
    for (size_t n = 0; n < input.size(); ++n) input[n] = hostile[n % (sizeof hostile / sizeof hostile[0])];
    const std::string dir = testing::TempDir();
    const std::string in = dir + "lv2-dry-in.wav";
    const std::string out = dir + "lv2-dry-out.wav";
    WriteWav(in, input, rate);
    const std::string command = std::string("'") + ZKCHORD_RENDER + "' --raw --notes off --dry 0 '" + in + "' '" +
                                out + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<float> rendered = ReadWav(out);
    ASSERT_EQ(rendered.size(), input.size());

    Host host(rate);
    ASSERT_TRUE(host.Ready());
    // Note 11 on the three voices matches `--notes off`, and a dry level of 0 dB passes the signal
    // with a gain of 1.
    host.Set({{"note_1", 11}, {"note_2", 11}, {"note_3", 11}, {"dry_level", 0}});
    const std::vector<float> output = host.Run(input, kVaryingBlocks);
    ASSERT_EQ(output.size(), input.size());
    for (size_t n = 0; n < output.size(); ++n) {
        // Checked before the bits, so a non-finite sample is reported as such even if the tool
        // should write the same one.
        ASSERT_TRUE(std::isfinite(output[n])) << "sample " << n;
        ASSERT_EQ(std::memcmp(&output[n], &rendered[n], sizeof(float)), 0)
            << "sample " << n << ": " << output[n] << " against " << rendered[n];
    }
    // The dry signal is the input a latency later: 0.5 stays 0.5, 1e30 is bounded.
    const size_t half = kLatency + 7;  // hostile[7] is 0.5
    EXPECT_EQ(output[half], 0.5f);
    const size_t huge = kLatency + 3;  // hostile[3] is 1e30
    // The bound itself is not pinned, only that a huge sample stays large and, through the loop
    // above, finite.
    EXPECT_GT(output[huge], 1000.0f);
    EXPECT_EQ(output[kLatency], 0.0f);  // NaN in, silence out
    std::remove(in.c_str());
    std::remove(out.c_str());
}

TEST(Lv2Host, TheDryLevelAddsTheInputDelayedByTheLatency) {
    const double rate = 48000;
    const std::vector<float> input = SungLine(rate, 1.0);
    Host wet(rate);
    Host withDry(rate);
    withDry.Set({{"dry_level", 0}});
    const std::vector<float> a = wet.Run(input, kVaryingBlocks);
    const std::vector<float> b = withDry.Run(input, {128});
    // The voices are the same in both runs, so subtracting them leaves the dry part. Adding and
    // subtracting floats rounds, hence a small tolerance and not equality. Before sample 2048 the
    // dry part must be zero.
    for (size_t n = 0; n < input.size(); ++n) {
        const float dry = n >= kLatency ? input[n - kLatency] : 0.0f;
        ASSERT_NEAR(b[n] - a[n], dry, 1e-6) << n;
    }
}

TEST(Lv2Host, InPlaceBuffersGiveTheSameOutput) {
    const double rate = 48000;
    const std::vector<float> input = SungLine(rate, 1.0);
    Host separate(rate);
    Host inPlace(rate);
    // With the dry signal on, the plug-in needs its input twice, for the voices and for the dry
    // delay. If it wrote the output before it had saved the input, the in-place run would differ.
    separate.Set({{"dry_level", -6}});
    inPlace.Set({{"dry_level", -6}});
    const std::vector<float> a = separate.Run(input, kVaryingBlocks);
    const std::vector<float> b = inPlace.Run(input, kVaryingBlocks, {}, true);
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float)));
}

bool AllFinite(const std::vector<float>& x) {
    for (float v : x) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

TEST(Lv2Host, AbsurdSamplesAndOutOfRangeControlsGiveFiniteOutput) {
    const double rate = 48000;
    std::vector<float> input = SungLine(rate, 1.0);
    // The three strides have no common factor, so the bad samples fall at changing distances from
    // each other. Where two meet, the later loop wins.
    for (size_t n = 0; n < input.size(); n += 97) input[n] = NAN;
    for (size_t n = 13; n < input.size(); n += 131) input[n] = INFINITY;
    for (size_t n = 29; n < input.size(); n += 173) input[n] = -1e30f;
    const std::vector<std::vector<std::pair<std::string, float>>> settings = {
        {{"root", 99}, {"mode", -5}, {"scale", 1e9f}, {"note_1", 500}, {"level_1", -7}, {"detune_1", 1000},
         {"input_gain", NAN}, {"output_gain", 1e9f}, {"dry_level", 1e9f}, {"scale_shift", 40}},
        {{"voice_source", 7}, {"base_note", -1e9f}, {"pitch_detect", INFINITY}, {"input_gain", 1e9f},
         {"note_16", 127}, {"level_16", 1e9f}, {"dry_level", NAN}},
    };
    for (const auto& values : settings) {
        Host host(rate);
        ASSERT_TRUE(host.Ready());
        host.Set(values);
        const std::vector<float> output = host.Run(input, kVaryingBlocks, {NoteOn(100, 60)});
        EXPECT_TRUE(AllFinite(output));
        // The pitch port is checked as well, since a single NaN that stays in the detector could
        // show there while the audio looks clean.
        EXPECT_TRUE(std::isfinite(host.Control("pitch_hz")));
    }
}

TEST(Lv2Host, ABadMidiStreamCrashesNothingAndLeavesNothingStuck) {
    const double rate = 48000;
    const std::vector<float> input = Sine(220.0, rate, 2.0);
    std::vector<Event> events = {
        Event{10, {0x90, 60, 100, 64, 100, 67}},       // running status, the last note cut short
        Event{20, {71, 100}},                          // running status from the event before
        Event{30, {0x90}},                             // a lone status byte
        Event{40, {}},                                 // empty
        Event{50, {0xF0, 1, 2, 3}},                    // system exclusive with no end
        Event{60, {0xFF, 0xFE, 0xF8}},                 // real-time bytes only
        Event{70, {0x90, 5, 100, 0x90, 11, 100}},      // below the machine's lowest note
        Event{80, {0x90, 0x85, 100}},                  // a status byte where the note should be
        Event{90, {1, 2, 3, 4}, false},                // not a MIDI event
        Event{100, std::vector<uint8_t>(300, 0x90)},   // long garbage
        Event{-50, {0x90, 62, 100}},                   // before the block
    };
    for (int n = 0; n < 20; ++n) events.push_back(NoteOn(200 + n, 40 + n));  // more notes than voices
    // The pedal goes down and is not lifted again, so the all-notes-off at 40000 has to release
    // the notes it holds too.
    events.push_back(Event{5000, {0xB0, 64, 127}});                          // pedal down
    events.push_back(Event{1000000000, {0x90, 75, 100}});                    // beyond every block
    // Then everything off, and silence must follow.
    events.push_back(Controller(40000, 123, 0));
    // Run needs the list in order of frames, and the entries above are grouped by kind. The frames
    // are all different, so the order is fully determined.
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.frame < b.frame; });
    Host host(rate);
    ASSERT_TRUE(host.Ready());
    host.Set({{"voice_source", 1}, {"mode", 0}});
    // Blocks of 512: the event beyond the stream lands in the last block at an offset beyond it.
    const std::vector<float> output = host.Run(input, {512}, events);
    EXPECT_TRUE(AllFinite(output));
    EXPECT_GT(Rms(output, 10000, 38000), 0.05);
    // The last 4000 samples are left out because the event from beyond the stream, a real note,
    // enters in the last block. The range tested runs from 44608 to 92000.
    EXPECT_LT(Rms(output, 40000 + 2 * kLatency + 512, output.size() - 4000), 1e-4);

    // A sequence whose last event claims more bytes than the sequence holds.
    Host corrupt(rate);
    corrupt.Set({{"voice_source", 1}});
    corrupt.CorruptNextSequence();
    // The flag is used up by the one note in the list, so this sequence is the damaged one and the
    // later blocks are ordinary empty ones.
    EXPECT_TRUE(AllFinite(corrupt.Run(input, {512}, {NoteOn(3, 60)})));
}

TEST(Lv2Host, WithoutAUridMapTheMidiInputIsIgnoredAndTheControlsStillWork) {
    const double rate = 48000;
    const std::vector<float> input = SungLine(rate, 1.0);
    Host plain(rate, false);
    Host mapped(rate);
    ASSERT_TRUE(plain.Ready());
    // The note is sent to the instance without a map only. Equal output shows that it was passed
    // over, and that the controls work the same in both.
    const std::vector<float> a = plain.Run(input, {512}, {NoteOn(0, 60)});
    const std::vector<float> b = mapped.Run(input, {512});
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float)));
    EXPECT_GT(Rms(a, kLatency, a.size()), 0.05);
}

// Restores a preset's port values into a host's controls.
void SetPortValue(const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
    // lilv hands back the pointer given to lilv_state_restore, which is the Host under test.
    auto* host = static_cast<Host*>(data);
    // The controls are floats, so a value of another size would be copied wrongly. The assertion
    // leaves only this callback, and the port keeps its value.
    ASSERT_EQ(size, sizeof(float));
    (void)type;
    float v;
    std::memcpy(&v, value, sizeof v);
    host->Control(symbol) = v;
}

// ... and, on a sung line peaking at -0.2 dBFS, stays under full scale.
TEST(Lv2Host, EveryPresetLoadsAndSoundsAndNoneClipsAFullScaleSungLine) {
    World& w = World::Get();
    ASSERT_NE(w.plugin, nullptr);
    LilvNode* presetClass = lilv_new_uri(w.world, LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related(w.plugin, presetClass);
    const double rate = 48000;
    std::vector<float> input = SungLine(rate, 1.5);
    float inputPeak = 0.0f;
    for (float s : input) inputPeak = std::max(inputPeak, std::fabs(s));
    for (float& s : input) s *= 0.977f / inputPeak;
    int count = 0;
    LILV_FOREACH(nodes, i, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        lilv_world_load_resource(w.world, preset);
        UridMap uris;
        LV2_URID_Map map{&uris, UridMap::Map};
        LilvState* state = lilv_state_new_from_world(w.world, &map, preset);
        ASSERT_NE(state, nullptr) << lilv_node_as_uri(preset);
        Host host(rate);
        ASSERT_TRUE(host.Ready());
        lilv_state_restore(state, nullptr, SetPortValue, &host, 0, nullptr);
        const bool midi = host.Control("voice_source") == 1.0f;
        const std::vector<float> output =
            host.Run(input, {512}, midi ? std::vector<Event>{NoteOn(0, 64), NoteOn(0, 67)} : std::vector<Event>{});
        EXPECT_GT(Rms(output, 20000, output.size()), 0.02) << lilv_state_get_label(state);
        float peak = 0.0f;
        for (float s : output) peak = std::max(peak, std::fabs(s));
        EXPECT_LT(peak, 1.0f) << lilv_state_get_label(state);
        // The live presets run the live engine, about 10 ms behind; the others the machine's frames.
        const bool live = std::string(lilv_state_get_label(state)).rfind("Live", 0) == 0;
        EXPECT_EQ(host.Control("latency") < static_cast<float>(kLatency), live) << lilv_state_get_label(state);
        lilv_state_free(state);
        ++count;
    }
    EXPECT_EQ(count, 11);
    lilv_nodes_free(presets);
    lilv_node_free(presetClass);
}

// The line 40 dB down: the spectral detector mutes the voices, the periodicity
// detector keeps them, preserve changes them; the defaults set explicitly give
// the output of a host that never touches the two ports, bit for bit.
TEST(Lv2Host, TheDetectorDefaultsToPeriodicityAndTheFormantPortChangesTheVoices) {
    const double rate = 48000;
    std::vector<float> input = SungLine(rate, 1.5);
    for (float& s : input) s *= 0.01f;
    auto Render = [&](const std::vector<std::pair<std::string, float>>& controls) {
        Host host(rate);
        EXPECT_TRUE(host.Ready());
        host.Set(controls);
        return host.Run(input, {512});
    };
    // The plug-in hears with the periodicity detector by default; the spectral
    // one falls silent on this quiet line.
    const std::vector<float> untouched = Render({{"output_gain", 0}});
    const std::vector<float> spectral = Render({{"output_gain", 0}, {"detector", 0}, {"formants", 0}});
    EXPECT_LT(Rms(spectral, kLatency, spectral.size()), 1e-6);
    const std::vector<float> periodic = Render({{"output_gain", 0}, {"detector", 1}});
    EXPECT_EQ(0, std::memcmp(untouched.data(), periodic.data(), untouched.size() * sizeof(float)));
    const std::vector<float> natural = Render({{"output_gain", 0}, {"detector", 1}, {"formants", 1}});
    const double inputRms = Rms(input, 0, input.size());
    EXPECT_GT(Rms(periodic, kLatency, periodic.size()), 0.3 * inputRms);
    EXPECT_GT(Rms(natural, kLatency, natural.size()), 0.3 * inputRms);
    EXPECT_NE(0, std::memcmp(periodic.data(), natural.data(), periodic.size() * sizeof(float)));
}

class Lv2Allocation : public testing::TestWithParam<double> {};

TEST_P(Lv2Allocation, RunAllocatesNothingWhateverChanges) {
    const double rate = GetParam();
    const std::vector<float> input = SungLine(rate, 0.5);
    Host host(rate);
    ASSERT_TRUE(host.Ready());
    host.Run(input, {512});  // the first update after activation
    host.allocationsInRun = 0;
    host.heapChangesInRun = 0;
    // Notes, levels, gains, the dry level, the scale and the voice count change
    // between runs; then the keyboard takes over.
    for (int step = 0; step < 8; ++step) {
        host.Set({{"note_" + std::to_string(step + 2), 60.0f + static_cast<float>(step)},
                  {"level_1", 100.0f - static_cast<float>(step)}, {"input_gain", static_cast<float>(step)},
                  {"dry_level", -20.0f + static_cast<float>(step)}, {"scale", static_cast<float>(step)},
                  {"base_note", step % 2 == 0 ? 69.0f : 11.0f},
                  {"detector", step < 6 ? 1.0f : 0.0f}, {"formants", step % 3 == 2 ? 0.0f : 1.0f},
                  {"native_rate", step % 4 == 1 ? 1.0f : 0.0f}});
        host.Run(input, {1, 300, 4096});
    }
    host.Set({{"voice_source", 1}});
    std::vector<Event> events;
    for (int n = 0; n < 20; ++n) events.push_back(NoteOn(100 * n, 50 + n, 100));
    events.push_back(Controller(5000, 64, 127));
    events.push_back(NoteOff(6000, 55));
    events.push_back(Controller(9000, 123, 0));
    host.Run(input, {256, 77}, events);
    EXPECT_EQ(host.allocationsInRun, 0);
    EXPECT_EQ(host.heapChangesInRun, 0);
}

// 192 kHz: through the rate converter.
INSTANTIATE_TEST_SUITE_P(AtTheMachineRateAndAbove, Lv2Allocation, testing::Values(48000.0, 192000.0));

TEST(Lv2Host, AbsurdSampleRatesAreRefused) {
    // The NaN is the case that a simple comparison with a lower and an upper limit can let
    // through, as every such comparison with NaN is false.
    for (double rate : {0.0, -48000.0, 1e12, static_cast<double>(NAN)}) {
        Host host(rate);
        EXPECT_FALSE(host.Ready()) << rate;
    }
}

// The status on the notify port, formatted as the UI formats it.
std::vector<std::string> Lines(const zk::lv2::StatusMessage& message) {
    zk::StatusTexts texts{};
    zk::BuildStatusTexts(message, texts);
    std::vector<std::string> lines;
    for (int i = 0; i < zk::kStatusLineCount; ++i) {
        lines.push_back(std::string(zk::kStatusLineLabels[i]) + " " + texts.lines[i]);
    }
    return lines;
}

// An object event of class `otype` with `extra` bytes of properties (zeros).
Event ObjectEvent(int64_t frame, LV2_URID otype, size_t extra = 0) {
    // The event's bytes are an object's body: 8 bytes for id and class, then the extra zeros.
    // `otype` has to be a number from the table of the Host that receives the event, which is why
    // the tests take it from that Host's statusUris.
    Event event{frame, std::vector<uint8_t>(sizeof(LV2_Atom_Object_Body) + extra, 0), false, LV2_ATOM__Object};
    const LV2_Atom_Object_Body body{0, otype};
    std::memcpy(event.bytes.data(), &body, sizeof body);
    return event;
}

TEST(Lv2Status, MessagesComeAtMostThirtyASecondAndStopWhenNothingChanges) {
    const double rate = 48000;
    // Singing, then silence long enough for the tracker to settle.
    std::vector<float> input = SungLine(rate, 4.0);
    input.resize(input.size() + static_cast<size_t>(4 * rate), 0.0f);
    Host host(rate);
    ASSERT_TRUE(host.Ready());
    host.Run(input, kVaryingBlocks);
    EXPECT_EQ(host.malformedNotify, 0);
    const auto messages = host.StatusMessages();
    ASSERT_EQ(messages.size(), host.notifications.size()) << "only status messages go out";
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().first, 0) << "the first run after activation sends";
    // Any second of audio holds at most 30; a gliding voice changes often enough to use most.
    for (size_t i = 0; i < messages.size(); ++i) {
        size_t within = 0;
        for (size_t j = i; j < messages.size() && messages[j].first < messages[i].first + 48000; ++j) ++within;
        EXPECT_LE(within, 30u) << "from frame " << messages[i].first;
    }
    size_t whileSinging = 0;
    for (const auto& m : messages) whileSinging += m.first < 4 * 48000 ? 1 : 0;
    EXPECT_GE(whileSinging, 60u);
    // Each message says something new; the last three seconds of silence send nothing.
    for (size_t i = 1; i < messages.size(); ++i) {
        EXPECT_FALSE(zk::SameStatus(messages[i - 1].second, messages[i].second)) << i;
    }
    EXPECT_LT(messages.back().first, 5 * 48000);
}

// The bundle declares the notify buffer that carries a status event; a smaller
// one gets a valid empty sequence, and the message waits for a buffer with room.
TEST(Lv2Status, ANotifyBufferTooSmallForTheMessageGetsNoneUntilOneHasRoom) {
    World& w = World::Get();
    LilvNode* minimumSize = lilv_new_uri(w.world, "http://lv2plug.in/ns/ext/resize-port#minimumSize");
    LilvNode* notifySymbol = lilv_new_string(w.world, "notify");
    for (const LilvPlugin* plugin : {w.plugin, w.stereoPlugin}) {
        ASSERT_NE(plugin, nullptr);
        const LilvPort* notify = lilv_plugin_get_port_by_symbol(plugin, notifySymbol);
        ASSERT_NE(notify, nullptr);
        LilvNodes* sizes = lilv_port_get_value(plugin, notify, minimumSize);
        ASSERT_EQ(lilv_nodes_size(sizes), 1u);
        EXPECT_EQ(lilv_node_as_int(lilv_nodes_get_first(sizes)), static_cast<int>(zk::lv2::kNotifyMinimumBytes));
        lilv_nodes_free(sizes);
    }
    lilv_node_free(notifySymbol);
    lilv_node_free(minimumSize);

    const double rate = 48000;
    const std::vector<float> silence(2048, 0.0f);
    Host host(rate);
    ASSERT_TRUE(host.Ready());
    for (size_t bytes : {size_t{280}, size_t{300}, size_t{zk::lv2::kNotifyMinimumBytes - 1}}) {
        host.SetNotifyBytes(bytes);
        host.Run(silence, {512});
        EXPECT_EQ(host.malformedNotify, 0) << bytes;
        EXPECT_TRUE(host.notifications.empty()) << bytes;
    }
    // The first message after activation was never sent: it goes out in the first block with room.
    host.SetNotifyBytes(zk::lv2::kNotifyMinimumBytes);
    host.Run(silence, {512});
    ASSERT_EQ(host.StatusMessages().size(), 1u);
    EXPECT_EQ(host.StatusMessages().front().first, 0);
}

TEST(Lv2Status, ARequestOnTheControlInputIsAnsweredOnceAndActivationSendsAgain) {
    const double rate = 44100;
    const std::vector<float> silence(static_cast<size_t>(rate), 0.0f);
    Host host(rate);
    ASSERT_TRUE(host.Ready());
    const zk::lv2::StatusUris& uris = host.statusUris;
    host.Run(silence, {512});
    // One whole second of silence brings a single message, so each message the steps below find
    // was caused by what that step sent.
    ASSERT_EQ(host.notifications.size(), 1u);  // after activation; then nothing changes
    const std::vector<std::string> quiet = Lines(host.StatusMessages()[0].second);

    // Not requests: another object class, a cut-short object, an atom:Int.
    host.notifications.clear();
    // The object at frame 300 has only 4 bytes, fewer than the 8 of an object's id and class, so
    // the plug-in must check the length before it reads the class.
    host.Run(silence, {512},
             {ObjectEvent(100, uris.status), Event{200, {1, 2, 3, 4}, false}, Event{300, {0, 0, 0, 0}, false,
                                                                                  LV2_ATOM__Object}});
    EXPECT_EQ(host.notifications.size(), 0u);

    // A patch:Get, with a property or without: one answer each, in the run that takes it.
    for (size_t extra : {size_t{0}, size_t{24}}) {
        host.notifications.clear();
        host.Run(silence, {512}, {ObjectEvent(1000, uris.patchGet, extra)});
        const auto answers = host.StatusMessages();
        ASSERT_EQ(answers.size(), 1u) << extra;
        // The answer carries the start of the block and not the frame of the request: 1000 lies in
        // the block from 512 to 1023.
        EXPECT_EQ(answers[0].first, 512);  // the block holding frame 1000 starts at 512
        EXPECT_EQ(Lines(answers[0].second), quiet);
    }

    host.notifications.clear();
    host.Reactivate();
    host.Run(silence, {512});
    EXPECT_EQ(host.notifications.size(), 1u);
}

TEST(Lv2Status, AHeldA4SendsWhatTheRenderToolsStatusShows) {
    const int rate = 44100;
    const std::vector<float> input = Sine(440.0, rate, 2.0, 0.4f);
    const std::string dir = testing::TempDir();
    const std::string in = dir + "lv2-status-in.wav";
    const std::string out = dir + "lv2-status-out.wav";
    WriteWav(in, input, rate);
    const std::string command = std::string("'") + ZKCHORD_RENDER + "' --status " + kPluginDefaults + "'" + in + "' '" + out + "'";
    std::vector<std::string> expected;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            for (const char* label : zk::kStatusLineLabels) {
                if (text.rfind(label, 0) == 0) expected.push_back(text);
            }
        }
        ASSERT_EQ(pclose(pipe), 0) << command;
    }
    ASSERT_EQ(expected.size(), 5u) << command;

    Host host(rate);
    ASSERT_TRUE(host.Ready());
    host.Run(input, kVaryingBlocks);
    const auto messages = host.StatusMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(Lines(messages.back().second), expected);
    EXPECT_NE(expected[3], std::string(zk::kStatusLineLabels[3]) + " -");
    std::remove(in.c_str());
    std::remove(out.c_str());
}

TEST(Lv2Status, TheAudioIsTheSameWithAndWithoutTheNotifyPortAndRequests) {
    const double rate = 48000;
    const std::vector<float> input = SungLine(rate, 2.0);
    Host plain(rate, true, false);
    Host watched(rate, true, true);
    ASSERT_TRUE(plain.Ready() && watched.Ready());
    std::vector<Event> requests;
    // A request every 9000 frames, the last at 81007 of 96000, each 7 frames off the round number,
    // so that they arrive in the middle of the singing.
    for (int n = 0; n < 10; ++n) requests.push_back(ObjectEvent(9000 * n + 7, watched.statusUris.patchGet));
    const std::vector<float> a = plain.Run(input, kVaryingBlocks);
    const std::vector<float> b = watched.Run(input, kVaryingBlocks, requests);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float)));
    // Shows that the watched instance really was sending while its audio stayed the same.
    EXPECT_FALSE(watched.notifications.empty());
}

// ---- The stereo plug-in ----

std::vector<std::pair<std::string, float>> ThreePans(float percent) {
    return {{"pan_1", percent}, {"pan_2", percent}, {"pan_3", percent}};
}

// Every voice at one pan, against the mono plug-in on the same input: hard pans
// give its output bit for bit on one side and silence on the other, the centre
// -3 dB on both; at 96 kHz through the converters too.
TEST(Lv2Stereo, EachVoiceGoesWhereItsPanPutsIt) {
    struct Case {
        double rate;
        float percent;
        // The gains follow a quarter circle, so the power stays the same across the range. Pan 50
        // is three quarters of the way from left to right, an angle of 3π/8, which gives about
        // 0.38 on the left and 0.92 on the right.
        double leftGain;  // of the mono plug-in's output; 1 and 0 exactly
        double rightGain;
    };
    const Case cases[] = {
        {44100, -100, 1.0, 0.0}, {44100, 100, 0.0, 1.0}, {44100, 0, std::sqrt(0.5), std::sqrt(0.5)},
        {44100, 50, std::cos(3 * M_PI / 8), std::sin(3 * M_PI / 8)}, {96000, -100, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, pan " << c.percent);
        const std::vector<float> input = SungLine(c.rate, 2.0);
        Host mono(c.rate);
        Host stereo(c.rate, true, true, true);
        ASSERT_TRUE(mono.Ready() && stereo.Ready());
        stereo.Set(ThreePans(c.percent));
        const std::vector<float> reference = mono.Run(input, {512});
        // Both channels get the same signal, so the machine hears exactly the mono plug-in's input
        // whether it takes the left channel or the mean of both.
        const Pair out = stereo.RunStereo(input, input, 512);
        ASSERT_GT(Rms(reference, kLatency, reference.size()), 0.01);
        EXPECT_EQ(stereo.controls[stereo.Port("latency")], mono.controls[mono.Port("latency")]);
        for (const auto& [side, gain] : {std::pair{&out.left, c.leftGain}, std::pair{&out.right, c.rightGain}}) {
            // The hard pans are held to exact equality. The gains in between go through a float
            // multiplication, so only the largest deviation is limited.
            if (gain == 1.0 || gain == 0.0) {
                EXPECT_EQ(*side, gain == 1.0 ? reference : std::vector<float>(input.size(), 0.0f));
                continue;
            }
            double worst = 0.0;
            for (size_t n = 0; n < input.size(); ++n) {
                worst = std::max(worst, std::fabs((*side)[n] - gain * reference[n]));
            }
            EXPECT_LT(worst, 1e-6);
        }
        if (c.percent == 0) {
            // At the centre both sides have the same gain and must agree exactly, not just within
            // the tolerance.
            EXPECT_EQ(out.left, out.right);
        }
    }
}

// In PitchShift mode each voice sounds on its own: voice 1 hard left and voice 2
// hard right give each side the mono plug-in's output of that voice alone.
TEST(Lv2Stereo, AVoiceHardLeftIsAbsentFromTheRightAndViceVersa) {
    const double rate = 48000;
    const std::vector<float> input = SungLine(rate, 2.0);
    // Voice 3 is off in all three instances, which leaves one voice for each side.
    const std::vector<std::pair<std::string, float>> shift = {{"mode", 0}, {"note_3", 11}};
    Host stereo(rate, true, true, true);
    Host first(rate);
    Host second(rate);
    ASSERT_TRUE(stereo.Ready() && first.Ready() && second.Ready());
    for (Host* host : {&stereo, &first, &second}) host->Set(shift);
    stereo.Set({{"pan_1", -100}, {"pan_2", 100}});
    // Each mono instance switches off the other voice: `first` keeps voice 1, `second` keeps voice
    // 2. The stereo sides are compared with these.
    first.Set({{"note_2", 11}});
    second.Set({{"note_1", 11}});
    const Pair out = stereo.RunStereo(input, input, 300);
    const std::vector<float> firstAlone = first.Run(input, {300});
    const std::vector<float> secondAlone = second.Run(input, {300});
    // If one voice were silent, its side would match without showing any separation, so both must
    // be heard on their own.
    ASSERT_GT(Rms(firstAlone, kLatency, input.size()), 0.01);
    ASSERT_GT(Rms(secondAlone, kLatency, input.size()), 0.01);
    EXPECT_TRUE(std::equal(out.left.begin(), out.left.end(), firstAlone.begin()));
    EXPECT_TRUE(std::equal(out.right.begin(), out.right.end(), secondAlone.begin()));
}

// The machine hears the left channel, or the mean of both: hard left, the left
// output is the mono plug-in's of what was heard. The dry signal keeps each
// channel on its side, delayed by the latency.
TEST(Lv2Stereo, TheInputMixPicksWhatTheMachineHearsAndTheDryPairKeepsItsImage) {
    const double rate = 44100;
    const std::vector<float> left = SungLine(rate, 2.0);
    // Different from the left channel in pitch and level, so channels swapped or mixed by mistake
    // change the result.
    const std::vector<float> right = Sine(330.0, rate, 2.0, 0.3f);
    for (const int mix : {0, 1}) {
        SCOPED_TRACE(mix == 0 ? "Left channel" : "Sum of both");
        std::vector<float> heard(left);
        if (mix == 1) {
            // The mean and not the plain sum, so two equal channels keep their level.
            for (size_t n = 0; n < heard.size(); ++n) heard[n] = 0.5f * (left[n] + right[n]);
        }
        Host mono(rate);
        Host stereo(rate, true, true, true);
        ASSERT_TRUE(mono.Ready() && stereo.Ready());
        // A hard left pan passes the voices with a gain of exactly 1, which allows exact equality
        // with the mono plug-in.
        stereo.Set(ThreePans(-100));
        stereo.Control("input_mix") = static_cast<float>(mix);
        EXPECT_EQ(stereo.RunStereo(left, right, 1000).left, mono.Run(heard, {1000}));
    }
    Host dry(rate, true, true, true);
    ASSERT_TRUE(dry.Ready());
    dry.Set({{"note_1", 11}, {"note_2", 11}, {"note_3", 11}, {"dry_level", 0}});
    const Pair out = dry.RunStereo(left, right, 512);
    // Stops a latency before the end, where the delayed sample would lie beyond the output. With
    // the three voices off, each output sample must be the input sample itself.
    for (size_t n = 0; n + kLatency < left.size(); ++n) {
        ASSERT_EQ(out.left[n + kLatency], left[n]) << n;
        ASSERT_EQ(out.right[n + kLatency], right[n]) << n;
    }
}

void WriteStereoWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right,
                    int rate) {
    // Interleaves the channels as WriteWav expects them: sample n goes to places 2n and 2n + 1.
    // `right` must be at least as long as `left`.
    std::vector<float> pairs(2 * left.size());
    for (size_t n = 0; n < left.size(); ++n) {
        pairs[2 * n] = left[n];
        pairs[2 * n + 1] = right[n];
    }
    WriteWav(path, pairs, rate, 2);
}

// The same settings give the render tool's --pan output bit for bit, at the
// machine's rate and through the converters.
TEST(Lv2Stereo, TheStereoPluginIsBitIdenticalToTheRenderToolsPan) {
    for (const int rate : {44100, 96000}) {
      for (const bool live : {false, true}) {
        SCOPED_TRACE(std::to_string(rate) + (live ? " live" : " spectral"));
        const std::vector<float> left = SungLine(rate, 2.0);
        const std::vector<float> right = Sine(250.0, rate, 2.0, 0.2f);
        const std::string dir = testing::TempDir();
        const std::string in = dir + "lv2-stereo-in.wav";
        const std::string out = dir + "lv2-stereo-out.wav";
        WriteStereoWav(in, left, right, rate);
        const std::string command = std::string("'") + ZKCHORD_RENDER + "' --raw " + kPluginDefaults +
                                    "--pan 1=-30 --pan 2=70 --pan 3=-100 --pan 4=25 --notes C5,E5,G5,C6 "
                                    "--input-mix sum --dry -6 " + (live ? "--engine live " : "") + "'" + in + "' '" +
                                    out + "' > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::vector<float> expected = ReadWav(out);
        ASSERT_EQ(expected.size(), 2 * left.size());
        Host stereo(rate, true, true, true);
        ASSERT_TRUE(stereo.Ready());
        stereo.Set({{"pan_1", -30}, {"pan_2", 70}, {"pan_3", -100}, {"pan_4", 25}, {"note_4", 84},
                    {"input_mix", 1}, {"dry_level", -6}, {"engine", live ? 1.0f : 0.0f}});
        const Pair output = stereo.RunStereo(left, right, 700);
        size_t differing = 0;
        for (size_t n = 0; n < left.size(); ++n) {
            differing += std::memcmp(&output.left[n], &expected[2 * n], sizeof(float)) != 0;
            differing += std::memcmp(&output.right[n], &expected[2 * n + 1], sizeof(float)) != 0;
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_GT(Rms(output.right, kLatency, left.size()), 0.01);
        std::remove(in.c_str());
        std::remove(out.c_str());
      }
    }
}

TEST(Lv2Stereo, RunAllocatesNothingWhilePansAndTheInputMixChange) {
    for (const double rate : {48000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        const std::vector<float> input = SungLine(rate, 0.5);
        Host stereo(rate, true, true, true);
        ASSERT_TRUE(stereo.Ready());
        // Lets any first-time work happen before the counters are set to zero, as in the mono
        // test.
        stereo.RunStereo(input, input, 512);  // the first update after activation
        stereo.allocationsInRun = 0;
        stereo.heapChangesInRun = 0;
        for (int step = 0; step < 6; ++step) {
            const auto s = static_cast<float>(step);
            // Pan 1 crosses the whole range from -100 to 100 in steps of 40 while pan 2 goes from
            // the centre to the right. The input mix and the formants switch at every step, so
            // each run begins with changed settings.
            stereo.Set({{"pan_1", -100.0f + 40.0f * s}, {"pan_2", 20.0f * s}, {"input_mix", static_cast<float>(step % 2)},
                        {"dry_level", -20.0f}, {"formants", static_cast<float>(step % 2)}});
            // Alternates between blocks far shorter and longer than the 2048-sample latency, so
            // both many small runs and a few large ones are measured.
            stereo.RunStereo(input, input, step % 2 == 0 ? 64 : 4096);
        }
        EXPECT_EQ(stereo.allocationsInRun, 0);
        EXPECT_EQ(stereo.heapChangesInRun, 0);
    }
}

// The live engine through the plug-ins.

// floor(rate * (1 / lowest pitch + 2 ms)): what the latency port reports with the live engine.
float LiveLatency(double rate, double lowestPitchHz) {
    return static_cast<float>(std::floor(rate * (1.0 / lowestPitchHz + 0.002)));
}

// Five partials at 0.25 / k: a voiced tone (a pure sine has no partials for a
// grain-made voice to move its pitch onto).
std::vector<float> Harmonics(double rate, double hz, double seconds) {
    std::vector<float> tone(static_cast<size_t>(seconds * rate), 0.0f);
    for (int k = 1; k <= 5; ++k) {
        for (size_t n = 0; n < tone.size(); ++n) {
            tone[n] += static_cast<float>(0.25 / k * std::sin(2.0 * M_PI * k * hz * static_cast<double>(n) / rate + k));
        }
    }
    return tone;
}

// Harmonics whose loudness jumps between 0, -6 and -12 dB every 40 to 120 ms
// (seeded): the jumps mark time for the envelopes' cross-correlation.
std::vector<float> JumpingTone(double rate, double hz, double seconds, uint32_t seed) {
    std::vector<float> tone = Harmonics(rate, hz, seconds);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> duration(0.04, 0.12);
    std::uniform_int_distribution<int> level(0, 2);
    const float gains[3] = {1.0f, 0.5f, 0.25f};
    for (size_t n = 0; n < tone.size();) {
        const size_t end = std::min(tone.size(), n + static_cast<size_t>(duration(random) * rate));
        const float gain = gains[level(random)];
        for (; n < end; ++n) tone[n] *= gain;
    }
    return tone;
}

struct LiveLatencyCase {
    double rate;
    double lowestPitchHz;
};

void PrintTo(const LiveLatencyCase& c, std::ostream* out) { *out << c.rate << " Hz, lowest " << c.lowestPitchHz; }

class Lv2LiveLatency : public testing::TestWithParam<LiveLatencyCase> {};

// Harmonizer, the first voice on the sung note's own degree: the voice is the
// input delayed, and its envelope lands on the latency port's value within a
// sample or two.
TEST_P(Lv2LiveLatency, AUnisonVoiceLandsOnTheReportedLatency) {
    const LiveLatencyCase c = GetParam();
    Host host(c.rate);
    ASSERT_TRUE(host.Ready());
    host.Set({{"engine", 1}, {"lowest_pitch", static_cast<float>(c.lowestPitchHz)}, {"mode", 1}, {"pitch_detect", 1},
              {"note_1", 72}, {"note_2", 11}, {"note_3", 11}});
    // E4, in the scale and well above both lowest pitches.
    const std::vector<float> input = JumpingTone(c.rate, MidiHz(64), 2.5, 2024);
    const std::vector<float> output = host.Run(input, kVaryingBlocks);
    const float latency = host.Control("latency");
    EXPECT_EQ(latency, LiveLatency(c.rate, c.lowestPitchHz));
    // At most one period of the lowest pitch plus 2 ms: 14.5 ms at 80 Hz, 10 ms from 125 Hz up.
    EXPECT_LE(latency / c.rate, c.lowestPitchHz >= 125.0 ? 0.010 : 0.0145);
    const auto window = static_cast<int>(latency);
    const double delay = zk::test::EnvelopeDelay(zk::test::Envelope(input, static_cast<int>(c.rate)),
                                                 zk::test::Envelope(output, static_cast<int>(c.rate)),
                                                 static_cast<size_t>(c.rate / 2), input.size() - 2 * window,
                                                 window / 2, 2 * window);
    EXPECT_NEAR(delay, latency, 2.0);
    EXPECT_GT(Rms(output, input.size() / 4, input.size()), 0.3 * Rms(input, input.size() / 4, input.size()));
}

INSTANTIATE_TEST_SUITE_P(RatesAndLowestPitches, Lv2LiveLatency,
                         testing::Values(LiveLatencyCase{44100, 80}, LiveLatencyCase{48000, 80},
                                         LiveLatencyCase{96000, 80}, LiveLatencyCase{44100, 200},
                                         LiveLatencyCase{48000, 200}, LiveLatencyCase{96000, 200}));

// A MIDI chord held over a tone on A3: each voice on its note, the input
// itself gone, the live pitch on the pitch ports, and silence soon after the
// note-offs.
TEST(Lv2Live, AHeldMidiChordSoundsItsNotes) {
    const double rate = 48000;
    Host host(rate);
    ASSERT_TRUE(host.Ready());
    host.Set({{"engine", 1}, {"voice_source", 1}, {"mode", 0}, {"pitch_detect", 1}, {"output_gain", 0}});
    const std::vector<float> input = Harmonics(rate, 220.0, 1.6);
    const auto onAt = static_cast<int64_t>(0.2 * rate);
    const auto offAt = static_cast<int64_t>(1.2 * rate);
    const std::vector<Event> events = HeldChord(onAt, offAt);
    const std::vector<float> output = host.Run(input, kVaryingBlocks, events);
    const auto latency = static_cast<size_t>(host.Control("latency"));
    EXPECT_EQ(static_cast<float>(latency), LiveLatency(rate, 80));
    const auto begin = static_cast<size_t>(0.4 * rate);
    const auto end = static_cast<size_t>(1.15 * rate);
    for (int note : kHeldChord) {
        EXPECT_GT(Amplitude(output, rate, MidiHz(note), begin, end), 0.1) << "note " << note;
        EXPECT_NEAR(PeakCents(output, rate, MidiHz(note), begin, end), 0.0, 4.0) << "note " << note;
    }
    EXPECT_LT(Amplitude(output, rate, MidiHz(62), begin, end), 0.02) << "a note not held";
    EXPECT_LT(Amplitude(output, rate, 220.0, begin, end), 0.02) << "the input itself is not in the output";
    EXPECT_NEAR(host.Control("pitch_hz"), 220.0f, 1.0f);
    EXPECT_EQ(host.Control("pitch_note"), 57.0f);
    // The voices fade within a few milliseconds of the note-offs reaching the output.
    EXPECT_LT(Rms(output, static_cast<size_t>(offAt) + latency + static_cast<size_t>(0.02 * rate), output.size()),
              1e-5);
}

// The engine and lowest_pitch are read in run(): a change takes effect at the
// next block and the latency port reports it in that run, where the dry
// signal (the voices off) comes out.
TEST(Lv2Live, SwitchingTheEngineMovesTheLatencyPortAndTheDryDelayAtTheNextBlock) {
    constexpr double kRate = 48000;
    constexpr size_t kAt = 3000;
    std::vector<float> impulse(static_cast<size_t>(0.25 * kRate), 0.0f);
    impulse[kAt] = 0.5f;
    Host host(kRate);
    ASSERT_TRUE(host.Ready());
    host.Set({{"dry_level", 0}, {"note_1", 11}, {"note_2", 11}, {"note_3", 11}});
    struct Step {
        float engine;
        float lowest;
        float latency;
    };
    const Step steps[] = {{0, 80, kLatency},  {1, 80, LiveLatency(kRate, 80)}, {1, 200, LiveLatency(kRate, 200)},
                          {0, 120, kLatency}, {1, 50, LiveLatency(kRate, 50)},  {1, 400, LiveLatency(kRate, 400)}};
    for (const Step& step : steps) {
        host.Set({{"engine", step.engine}, {"lowest_pitch", step.lowest}});
        const std::vector<float> output = host.Run(impulse, {300});
        const auto peak = static_cast<size_t>(std::max_element(output.begin(), output.end()) - output.begin());
        EXPECT_EQ(host.Control("latency"), step.latency) << "engine " << step.engine << ", lowest " << step.lowest;
        EXPECT_EQ(static_cast<float>(peak - kAt), step.latency) << "engine " << step.engine << ", lowest " << step.lowest;
    }
}

TEST(Lv2Live, RunAllocatesNothingWhileTheEngineAndLowestPitchChange) {
    for (const double rate : {48000.0, 192000.0}) {
        for (const bool stereo : {false, true}) {
            SCOPED_TRACE(std::to_string(rate) + (stereo ? " stereo" : " mono"));
            const std::vector<float> input = SungLine(rate, 0.3);
            Host host(rate, true, true, stereo);
            ASSERT_TRUE(host.Ready());
            const auto run = [&](uint32_t block) {
                if (stereo) {
                    host.RunStereo(input, input, block);
                } else {
                    host.Run(input, {block, 37});
                }
            };
            run(512);  // the first update after activation
            host.allocationsInRun = 0;
            host.heapChangesInRun = 0;
            for (int step = 0; step < 8; ++step) {
                host.Set({{"engine", static_cast<float>(step % 3 != 2)}, {"lowest_pitch", 50.0f + 50.0f * static_cast<float>(step)},
                          {"native_rate", static_cast<float>(step % 2)}, {"note_2", 60.0f + static_cast<float>(step)}});
                run(step % 2 == 0 ? 64 : 4096);
            }
            EXPECT_EQ(host.allocationsInRun, 0);
            EXPECT_EQ(host.heapChangesInRun, 0);
        }
    }
}

// The same sung line at 0, -20 and -40 dBFS: the live voices scale with it
// (nothing is gated by level), to float rounding.
TEST(Lv2Live, TheVoicesDoNotDependOnTheInputLevel) {
    const double rate = 44100;
    std::vector<float> shape = SungLine(rate, 1.5);
    float peak = 0.0f;
    for (float s : shape) peak = std::max(peak, std::fabs(s));
    std::vector<float> reference;
    for (const double dbfs : {0.0, -20.0, -40.0}) {
        const auto gain = static_cast<float>(std::pow(10.0, dbfs / 20.0) / peak);
        std::vector<float> input(shape);
        for (float& s : input) s *= gain;
        Host host(rate);
        ASSERT_TRUE(host.Ready());
        host.Set({{"engine", 1}, {"note_1", 76}, {"note_2", 69}, {"note_3", 11}, {"output_gain", 0}});
        std::vector<float> output = host.Run(input, {256});
        for (float& s : output) s /= gain;
        if (reference.empty()) {
            reference = output;
            EXPECT_GT(Rms(reference, output.size() / 3, output.size()), 0.2);
            continue;
        }
        double difference = 0.0, power = 0.0;
        for (size_t n = 0; n < output.size(); ++n) {
            difference += (output[n] - reference[n]) * (output[n] - reference[n]);
            power += reference[n] * reference[n];
        }
        EXPECT_LT(difference, 1e-8 * power) << dbfs << " dBFS";
    }
}

}  // namespace
