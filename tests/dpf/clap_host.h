// A small CLAP host of our own over DPF's bundled CLAP headers: loads a .clap
// file, makes one instance and drives it as a host does (activate, process
// blocks with parameter and MIDI events, state save and load, deactivate,
// destroy). It offers the host extensions a real host offers and DPF 1.6
// needs: latency (DPF crashes on deactivate without it), params (DPF calls
// its rescan after a state load), and for an editor gui and timer-support
// (DPF's editor idles on the host's timer; the test fires it, FireTimers).
// For tests only; builds for Linux and Windows.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>
#include <clap/process.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zk::test {

// The library and its entry, for the host's lifetime.
class ClapLibrary {
public:
    // Failure does not throw. If the file does not load, has no entry or its init returns false,
    // entry_ ends up null, Factory() returns null, and a ClapInstance built on this library
    // reports false from Ready().
    explicit ClapLibrary(const std::string& path) {
#if defined(_WIN32)
        handle_ = LoadLibraryA(path.c_str());
        if (handle_ == nullptr) return;
        // The entry is exported data; GetProcAddress hands it out as a function address.
        entry_ = reinterpret_cast<const clap_plugin_entry_t*>(
            reinterpret_cast<void*>(GetProcAddress(handle_, "clap_entry")));
#else
        // RTLD_NOW resolves every symbol here, so a missing dependency shows up as a failed load
        // and not in the middle of a test. RTLD_LOCAL keeps the plug-in's symbols from satisfying
        // lookups by libraries loaded later.
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) return;
        entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(handle_, "clap_entry"));
#endif
        // deinit may only follow a successful init, so a refused entry is dropped here. The handle
        // stays and is still closed by the destructor.
        if (entry_ != nullptr && !entry_->init(path.c_str())) entry_ = nullptr;
    }
    ~ClapLibrary() {
        // deinit is code inside the library, so it has to run before the unload. For the same
        // reason every ClapInstance must be gone before its ClapLibrary.
        if (entry_ != nullptr) entry_->deinit();
#if defined(_WIN32)
        if (handle_ != nullptr) FreeLibrary(handle_);
#else
        if (handle_ != nullptr) dlclose(handle_);
#endif
    }
    // A copy would call deinit and close the handle a second time.
    ClapLibrary(const ClapLibrary&) = delete;
    ClapLibrary& operator=(const ClapLibrary&) = delete;

    const clap_plugin_factory_t* Factory() const {
        return entry_ == nullptr ? nullptr
                                 : static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    }

private:
#if defined(_WIN32)
    HMODULE handle_ = nullptr;
#else
    void* handle_ = nullptr;
#endif
    const clap_plugin_entry_t* entry_ = nullptr;
};

// One event for a block: a parameter value or a MIDI message at a frame.
struct ClapEvent {
    // Offset in samples from the start of the block.
    uint32_t frame;
    // Selects the fields that count: `bytes` when true, `paramId` and `value` when false.
    bool midi;
    uint32_t paramId;
    double value;
    uint8_t bytes[3];
};

inline ClapEvent ParamEvent(uint32_t frame, uint32_t id, double value) { return {frame, false, id, value, {0, 0, 0}}; }
inline ClapEvent MidiEvent3(uint32_t frame, uint8_t status, uint8_t data1, uint8_t data2) {
    return {frame, true, 0, 0.0, {status, data1, data2}};
}

// Owns one plug-in instance together with the host structure the plug-in calls back into. The
// callbacks are captureless lambdas, as CLAP's C function pointers require, and find their way
// back through host_data or ctx, which hold `this`. The object must therefore stay at one address,
// hence no copying.
class ClapInstance {
public:
    // Any early return leaves `params` null, so Ready() is the one check needed after
    // construction. A plug-in whose init fails is still kept in plugin_, because the destructor
    // has to destroy it.
    ClapInstance(const ClapLibrary& library, uint32_t index = 0) {
        host_.clap_version = CLAP_VERSION;
        host_.host_data = this;
        host_.name = "zk chord test host";
        host_.vendor = "zk chord developers";
        host_.url = "";
        host_.version = "1";
        // The structures handed out are members, so they live as long as the plug-in does. An id
        // not listed gets null, CLAP's way of saying that the host lacks the extension.
        host_.get_extension = [](const clap_host_t* host, const char* id) -> const void* {
            auto* self = static_cast<ClapInstance*>(host->host_data);
            if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &self->hostLatency_;
            if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self->hostParams_;
            if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &self->hostGui_;
            if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &self->hostTimers_;
            return nullptr;
        };
        // Restart and callback requests are counted for the tests to inspect, not carried out.
        host_.request_restart = [](const clap_host_t* host) { ++static_cast<ClapInstance*>(host->host_data)->restarts; };
        host_.request_process = [](const clap_host_t*) {};
        host_.request_callback = [](const clap_host_t* host) { ++static_cast<ClapInstance*>(host->host_data)->callbacks; };
        const clap_plugin_factory_t* factory = library.Factory();
        if (factory == nullptr || index >= factory->get_plugin_count(factory)) return;
        descriptor = factory->get_plugin_descriptor(factory, index);
        // host_ has to be filled in completely by now: the plug-in receives its address and may
        // call through it from here on.
        plugin_ = factory->create_plugin(factory, &host_, descriptor->id);
        if (plugin_ == nullptr || !plugin_->init(plugin_)) return;
        // CLAP forbids get_extension before init has succeeded. An extension the plug-in does not
        // offer comes back null and stays null in its field.
        params = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
        latency = static_cast<const clap_plugin_latency_t*>(plugin_->get_extension(plugin_, CLAP_EXT_LATENCY));
        audioPorts = static_cast<const clap_plugin_audio_ports_t*>(plugin_->get_extension(plugin_, CLAP_EXT_AUDIO_PORTS));
        gui = static_cast<const clap_plugin_gui_t*>(plugin_->get_extension(plugin_, CLAP_EXT_GUI));
        timerSupport =
            static_cast<const clap_plugin_timer_support_t*>(plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT));
    }
    ~ClapInstance() {
        if (plugin_ == nullptr) return;
        // CLAP requires a plug-in to be inactive when it is destroyed; this does nothing if it
        // already is.
        Deactivate();
        plugin_->destroy(plugin_);
    }
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    // Vouches for `params` only. A test that uses `state`, `gui` or another extension has to check
    // that pointer itself.
    bool Ready() const { return plugin_ != nullptr && params != nullptr; }
    const clap_plugin_t* Plugin() const { return plugin_; }

    // While the plug-in is active the arguments are ignored, so a new rate or block size needs
    // Deactivate() first. The 1 passed on is the smallest block size, which permits blocks of 1 to
    // maxFrames.
    bool Activate(double rate, uint32_t maxFrames) {
        if (active_) return true;
        active_ = plugin_->activate(plugin_, rate, 1, maxFrames);
        processing_ = active_ && plugin_->start_processing(plugin_);
        return processing_;
    }
    // Undoes Activate in reverse order. Each flag guards its own step, so a plug-in that activated
    // but did not start processing is only deactivated, and a repeated call does nothing.
    void Deactivate() {
        if (processing_) plugin_->stop_processing(plugin_);
        if (active_) plugin_->deactivate(plugin_);
        processing_ = active_ = false;
    }

    // The parameter whose module path ends in "/symbol" (or is "symbol"), or UINT32_MAX.
    uint32_t ParamId(const std::string& symbol) const {
        for (uint32_t i = 0; i < params->count(plugin_); ++i) {
            clap_param_info_t info;
            if (!params->get_info(plugin_, i, &info)) continue;
            const std::string module = info.module;
            // The slash is part of the comparison, so "root" matches "chord/root" (10 - 4 - 1 = 5,
            // where "/root" begins) but not "beatroot" (from 3: "troot"). The size test comes
            // first because the subtraction is unsigned and would wrap for a shorter path.
            if (module == symbol || (module.size() > symbol.size() &&
                                     module.compare(module.size() - symbol.size() - 1, std::string::npos, "/" + symbol) == 0)) {
                return info.id;
            }
        }
        return UINT32_MAX;
    }
    double Value(uint32_t id) const {
        double value = 0.0;
        params->get_value(plugin_, id, &value);
        return value;
    }

    // One block of two channels in and out, with `events` (sorted by frame).
    bool Process(const float* left, const float* right, float* outLeft, float* outRight, uint32_t frames,
                 const std::vector<ClapEvent>& events = {}) {
        // CLAP's buffer type has non-const channel pointers for inputs too, hence the casts.
        float* in[2] = {const_cast<float*>(left), const_cast<float*>(right)};
        float* out[2] = {outLeft, outRight};
        // Only 32-bit samples are supplied: the 64-bit pointer is null. The constant mask of 0
        // claims no channel to be constant.
        clap_audio_buffer_t input{in, nullptr, 2, 0, 0};
        clap_audio_buffer_t output{out, nullptr, 2, 0, 0};
        std::vector<clap_event_param_value_t> paramEvents;
        std::vector<clap_event_midi_t> midiEvents;
        // pending_ keeps pointers into these two vectors, and a reallocation would leave them
        // dangling. Each reserves room for all events, since the split between the kinds is not
        // known yet.
        paramEvents.reserve(events.size());
        midiEvents.reserve(events.size());
        pending_.clear();
        for (const ClapEvent& e : events) {
            if (e.midi) {
                clap_event_midi_t m{};
                m.header = {sizeof m, e.frame, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
                m.port_index = 0;
                std::memcpy(m.data, e.bytes, 3);
                midiEvents.push_back(m);
                // Both kinds go into the one list, so the plug-in sees them interleaved in the
                // caller's order although they are stored apart.
                pending_.push_back(&midiEvents.back().header);
            } else {
                clap_event_param_value_t p{};
                p.header = {sizeof p, e.frame, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
                p.param_id = e.paramId;
                // -1 is CLAP's wildcard: the value applies to the parameter as a whole, not to one
                // note, port, channel or key.
                p.note_id = -1;
                p.port_index = -1;
                p.channel = -1;
                p.key = -1;
                p.value = e.value;
                paramEvents.push_back(p);
                pending_.push_back(&paramEvents.back().header);
            }
        }
        clap_input_events_t inEvents{this, [](const clap_input_events_t* list) {
                                         return static_cast<uint32_t>(
                                             static_cast<ClapInstance*>(list->ctx)->pending_.size());
                                     },
                                     [](const clap_input_events_t* list, uint32_t i) {
                                         return static_cast<const clap_event_header_t*>(
                                             static_cast<ClapInstance*>(list->ctx)->pending_[i]);
                                     }};
        // Cleared before the plug-in runs, so values from an earlier block are never mixed in.
        sentValues.clear();
        clap_output_events_t outEvents{this, [](const clap_output_events_t* list, const clap_event_header_t* event) {
                                           if (event->type == CLAP_EVENT_PARAM_VALUE) {
                                               // The header is the first member of the event, so
                                               // its address is also the event's. The value is
                                               // copied out because the event need not outlive this
                                               // call.
                                               const auto* p = reinterpret_cast<const clap_event_param_value_t*>(event);
                                               static_cast<ClapInstance*>(list->ctx)->sentValues.push_back(
                                                   {p->param_id, p->value});
                                           }
                                           // Events of other types are accepted too, but not
                                           // recorded.
                                           return true;
                                       }};
        clap_process_t process{};
        process.steady_time = steadyTime_;
        process.frames_count = frames;
        process.audio_inputs = &input;
        process.audio_outputs = &output;
        process.audio_inputs_count = 1;
        process.audio_outputs_count = 1;
        process.in_events = &inEvents;
        process.out_events = &outEvents;
        // The sample clock runs on across blocks: two blocks of 512 start at 0 and 512. Deactivate
        // does not reset it.
        steadyTime_ += frames;
        // Every status but the error one counts as success, including those that say the plug-in
        // may sleep.
        return plugin_->process(plugin_, &process) != CLAP_PROCESS_ERROR;
    }

    // One tick of every timer the plug-in registered, as a host's timer would.
    void FireTimers() {
        const std::vector<clap_id> due = timers;  // a tick may register or unregister
        // Timers registered during this pass wait for the next call.
        for (const clap_id id : due) timerSupport->on_timer(plugin_, id);
    }

    // Returns an empty vector when the plug-in reports failure, even if it had written something.
    // Needs `state` to be non-null.
    std::vector<uint8_t> SaveState() const {
        std::vector<uint8_t> bytes;
        // The plug-in may write in several pieces; each is appended whole, so the reported count
        // is always the full size.
        clap_ostream_t stream{&bytes, [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
                                  auto* out = static_cast<std::vector<uint8_t>*>(s->ctx);
                                  const auto* b = static_cast<const uint8_t*>(buffer);
                                  out->insert(out->end(), b, b + size);
                                  return static_cast<int64_t>(size);
                              }};
        if (!state->save(plugin_, &stream)) bytes.clear();
        return bytes;
    }
    bool LoadState(const std::vector<uint8_t>& bytes) {
        // The read position has to survive between calls, as the plug-in may fetch the state in
        // pieces.
        struct Reader {
            const std::vector<uint8_t>* bytes;
            size_t at;
        } reader{&bytes, 0};
        clap_istream_t stream{&reader, [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
                                  auto* r = static_cast<Reader*>(s->ctx);
                                  const uint64_t left = r->bytes->size() - r->at;
                                  // Hands out at most what is left: with 10 bytes and reads of 8,
                                  // the calls return 8, 2 and then 0, which is CLAP's end of
                                  // stream.
                                  const auto n = static_cast<size_t>(size < left ? size : left);
                                  std::memcpy(buffer, r->bytes->data() + r->at, n);
                                  r->at += n;
                                  return static_cast<int64_t>(n);
                              }};
        return state->load(plugin_, &stream);
    }

    // This and the extension pointers below belong to the plug-in library and are not freed here.
    const clap_plugin_descriptor_t* descriptor = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_audio_ports_t* audioPorts = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* timerSupport = nullptr;
    // The counters record calls from the plug-in and are never reset, so a test compares values
    // from before and after a step.
    int restarts = 0;
    int callbacks = 0;
    int latencyChanges = 0;
    int rescans = 0;
    int resizeHintChanges = 0;
    std::vector<clap_id> timers;  // registered and not yet unregistered
    // The parameter values the plug-in sent in the last Process, in order.
    std::vector<std::pair<clap_id, double>> sentValues;

private:
    clap_host_t host_{};
    clap_host_latency_t hostLatency_{[](const clap_host_t* host) {
        ++static_cast<ClapInstance*>(host->host_data)->latencyChanges;
    }};
    // Only the rescan is counted; requests to clear a parameter or to flush are ignored.
    clap_host_params_t hostParams_{
        [](const clap_host_t* host, clap_param_rescan_flags) { ++static_cast<ClapInstance*>(host->host_data)->rescans; },
        [](const clap_host_t*, clap_id, clap_param_clear_flags) {}, [](const clap_host_t*) {}};
    // Requests to resize, show or hide the editor are refused, and a notice that it closed is
    // ignored.
    clap_host_gui_t hostGui_{
        [](const clap_host_t* host) { ++static_cast<ClapInstance*>(host->host_data)->resizeHintChanges; },
        [](const clap_host_t*, uint32_t, uint32_t) { return false; }, [](const clap_host_t*) { return false; },
        [](const clap_host_t*) { return false; }, [](const clap_host_t*, bool) {}};
    // The requested period is ignored, since ticks come only from FireTimers.
    clap_host_timer_support_t hostTimers_{
        [](const clap_host_t* host, uint32_t, clap_id* id) {
            auto* self = static_cast<ClapInstance*>(host->host_data);
            *id = self->nextTimer_++;
            self->timers.push_back(*id);
            return true;
        },
        [](const clap_host_t* host, clap_id id) {
            auto& registered = static_cast<ClapInstance*>(host->host_data)->timers;
            const auto found = std::find(registered.begin(), registered.end(), id);
            // An id that is unknown or already unregistered is answered with false and changes
            // nothing.
            if (found == registered.end()) return false;
            registered.erase(found);
            return true;
        }};
    // Counts up without reusing ids, so the id of a removed timer cannot come to mean a later one.
    clap_id nextTimer_ = 1;
    const clap_plugin_t* plugin_ = nullptr;
    // Kept apart from processing_ because activation can succeed while start_processing fails, and
    // the plug-in must then still be deactivated.
    bool active_ = false;
    bool processing_ = false;
    int64_t steadyTime_ = 0;
    // Headers of the current block's events, in the order given. They point into vectors local to
    // Process, so they are valid only while it runs.
    std::vector<const void*> pending_;
};

}  // namespace zk::test
