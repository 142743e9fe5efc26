// A small VST3 host of our own over DPF's "travesty" interface headers: loads
// a module, makes one instance of its audio effect and drives it as a host
// does (initialize with a host context, bus arrangements, setupProcessing,
// setActive, setProcessing, process blocks with parameter changes and events,
// the processor's output parameter changes passed on to the controller, state
// save and load through a stream of its own, deactivate, terminate, release).
// It records the component handler's restart requests. A controller that is
// a class of its own is created, initialized and connected. The host offers no
// messages (its create_instance makes nothing): the modules tested here send
// none. For tests and the probe only: it allocates freely on every call.
// Builds with g++ and MinGW (LoadLibrary under _WIN32); no other dependency.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/events.h>
#include <travesty/factory.h>
#include <travesty/host.h>
#include <travesty/message.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zk::test {

// Drives one audio effect of a VST3 module from plain vectors and sample buffers. Vst3Module loads
// the binary and holds its factory; a Vst3Instance makes the component and controller from that
// factory and must be gone before the module is. After Ready() and Start(), Process() turns a list
// of Vst3Input into parameter queues and note events on the stack, calls the processor and hands
// what it reports back to the controller. Parameters travel normalised, so plain values go through
// the controller's own conversion first. ProcessAll() cuts a long buffer into such blocks.
constexpr v3_param_id kNoParam = UINT32_MAX;

// The result codes as v3_result: under _WIN32 they are COM's, beyond int32_t as enumerators.
constexpr v3_result Result(int64_t code) { return static_cast<v3_result>(static_cast<uint32_t>(code)); }
// Goes through uint32_t because a COM code such as 0x80004002 is 2147500034, past the int32_t
// maximum of 2147483647; the second cast keeps its 32 bits, so it compares equal to what a module
// returns.
constexpr v3_result kNoInterface = Result(V3_NO_INTERFACE);
constexpr v3_result kInvalidArgument = Result(V3_INVALID_ARG);
constexpr v3_result kNotImplemented = Result(V3_NOT_IMPLEMENTED);

// Stops at the first zero or at `capacity`, whichever comes first, so a fixed field filled to its
// last unit without a terminator is still read within its bounds.
inline std::string FromUtf16(const int16_t* text, size_t capacity) {
    std::string out;
    for (size_t i = 0; i < capacity && text[i] != 0; ++i) out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return out;
}

// Writes at most capacity - 1 characters and then the zero, so `capacity` must be at least 1: with
// 128, a longer text is cut after 127. The step through unsigned char keeps a byte of 0x80 or more
// from becoming a negative unit.
inline void ToUtf16(const char* text, int16_t* out, size_t capacity) {
    size_t i = 0;
    for (; text[i] != '\0' && i + 1 < capacity; ++i) out[i] = static_cast<int16_t>(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}

// The objects the host hands to a module. Each starts with its vtable
// pointer, so that the object's address is the interface pointer (T**) the
// module calls through. The host owns them: references are counted (to see
// what a module holds) but never free anything.
template <class Self, class Interface>
struct HostObject {
    // The order is the binary interface: the three base functions come first, then the interface's
    // own, as the module indexes them. This is also why a pointer to a derived interface can be
    // passed where a v3_funknown** is wanted.
    struct Vtable {
        v3_funknown unknown;
        Interface methods;
    };
    explicit HostObject(Vtable* table) : vtable(table) {}
    // Must stay the first member, and the derived types must gain no virtual functions: Pointer()
    // and From() rely on the object and this field having the same address.
    Vtable* vtable;  // shared by every object of the type, never written
    // Starts at 0, since the host's own hold is not counted: what remains above 0 is what the
    // module took and has not released.
    int references = 0;

    // The address of the vtable field, not its content: the module reads the table through it and
    // passes the same address back as `self`.
    Interface** Pointer() { return reinterpret_cast<Interface**>(&vtable); }
    // The way back from `self` to the host's object, the reverse of Pointer(). Each callback below
    // starts from it when it needs the object's data.
    static Self* From(void* self) { return static_cast<Self*>(reinterpret_cast<HostObject*>(self)); }
    // Answers for the base interface and for the one in Self::kIid. A match counts as a reference
    // the caller has to release; anything else gets a null pointer and kNoInterface.
    static v3_result V3_API Query(void* self, const v3_tuid iid, void** out) {
        if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, Self::kIid)) {
            ++From(self)->references;
            *out = self;
            return V3_OK;
        }
        *out = nullptr;
        return kNoInterface;
    }
    static uint32_t V3_API Ref(void* self) { return static_cast<uint32_t>(++From(self)->references); }
    // Returns the remaining count but deletes nothing at 0, because these objects are members or
    // locals of the host and end with their scope.
    static uint32_t V3_API Unref(void* self) { return static_cast<uint32_t>(--From(self)->references); }
};

// A byte stream for states.
struct Vst3Stream : HostObject<Vst3Stream, v3_bstream> {
    static constexpr const v3_tuid& kIid = v3_bstream_iid;
    Vst3Stream() : HostObject(Table()) {}
    // Starts at position 0 with the content in place, ready for a module to read a saved state.
    explicit Vst3Stream(std::vector<uint8_t> content) : HostObject(Table()), bytes(std::move(content)) {}

    std::vector<uint8_t> bytes;
    // The position shared by reads and writes. Host code sets it back to 0 between a write and a
    // read; it must never pass bytes.size(), or the subtraction in Read would wrap around.
    size_t at = 0;

private:
    // One table for the type, built on first use. The entries must follow the order of the
    // interface's functions, since the module calls them by position.
    static Vtable* Table() {
        static Vtable table{{Query, Ref, Unref}, {Read, Write, Seek, Tell}};
        return &table;
    }
    // A read past the end is short, not an error: with 10 bytes and the position at 8, a request
    // for 16 copies 2, reports 2 and still returns V3_OK. At the end it reports 0, which is how a
    // module can tell that the state is over.
    static v3_result V3_API Read(void* self, void* buffer, int32_t size, int32_t* done) {
        Vst3Stream* s = From(self);
        const size_t left = s->bytes.size() - s->at;
        // A negative size counts as 0, as a direct cast to size_t would make it huge.
        const size_t n = size < 0 ? 0 : std::min(left, static_cast<size_t>(size));
        if (n > 0) std::memcpy(buffer, s->bytes.data() + s->at, n);
        s->at += n;
        if (done != nullptr) *done = static_cast<int32_t>(n);
        return V3_OK;
    }
    // Overwrites from the current position and grows the buffer only by what does not fit: 10
    // bytes, position 8 and a write of 4 give 12 bytes, the first 8 untouched.
    static v3_result V3_API Write(void* self, void* buffer, int32_t size, int32_t* done) {
        Vst3Stream* s = From(self);
        const size_t n = size < 0 ? 0 : static_cast<size_t>(size);
        if (s->at + n > s->bytes.size()) s->bytes.resize(s->at + n);
        if (n > 0) std::memcpy(s->bytes.data() + s->at, buffer, n);
        s->at += n;
        if (done != nullptr) *done = static_cast<int32_t>(n);
        return V3_OK;
    }
    // Moves within 0 to the size, the end included. A target outside is refused and leaves the
    // position as it was: at 4, a move by -5 from the current position gives -1 and
    // kInvalidArgument. This keeps the rule that Read depends on.
    static v3_result V3_API Seek(void* self, int64_t position, int32_t mode, int64_t* result) {
        Vst3Stream* s = From(self);
        // A mode that is neither SET nor CUR counts from the end.
        const int64_t base = mode == V3_SEEK_SET ? 0 : mode == V3_SEEK_CUR ? static_cast<int64_t>(s->at)
                                                                           : static_cast<int64_t>(s->bytes.size());
        const int64_t to = base + position;
        if (to < 0 || to > static_cast<int64_t>(s->bytes.size())) return kInvalidArgument;
        s->at = static_cast<size_t>(to);
        if (result != nullptr) *result = to;
        return V3_OK;
    }
    static v3_result V3_API Tell(void* self, int64_t* position) {
        *position = static_cast<int64_t>(From(self)->at);
        return V3_OK;
    }
};

// The context given to the factory and to initialize.
struct Vst3HostApplication : HostObject<Vst3HostApplication, v3_host_application> {
    static constexpr const v3_tuid& kIid = v3_host_application_iid;
    Vst3HostApplication() : HostObject(Table()) {}

private:
    static Vtable* Table() {
        static Vtable table{{Query, Ref, Unref}, {Name, CreateInstance}};
        return &table;
    }
    // The 128 is the length of v3_str_128, which as a parameter is a mere pointer and no longer
    // carries its size.
    static v3_result V3_API Name(void*, v3_str_128 name) {
        ToUtf16("zk chord test host", name, 128);
        return V3_OK;
    }
    // Clears the result as well as refusing, so that a module which looks at the pointer instead
    // of the code finds null.
    static v3_result V3_API CreateInstance(void*, v3_tuid, v3_tuid, void** object) {
        *object = nullptr;
        return kNotImplemented;
    }
};

// Records the controller's edits and restart requests.
struct Vst3ComponentHandler : HostObject<Vst3ComponentHandler, v3_component_handler> {
    static constexpr const v3_tuid& kIid = v3_component_handler_iid;
    Vst3ComponentHandler() : HostObject(Table()) {}

    int restarts = 0;
    // Flags are gathered with OR, so several requests between two checks lose nothing: 2 and then
    // 8 read as 10, with `restarts` at 2.
    int32_t restartFlags = 0;  // every flag asked for since the last Clear
    int edits = 0;
    // Call it before the step under test, so that the counts cover that step alone.
    void Clear() { restarts = 0, restartFlags = 0, edits = 0; }

private:
    static Vtable* Table() {
        // Edit stands twice because beginning and ending an edit have the same signature and
        // nothing to record; PerformEdit, between them, does the counting.
        static Vtable table{{Query, Ref, Unref}, {Edit, PerformEdit, Edit, Restart}};
        return &table;
    }
    static v3_result V3_API Edit(void*, v3_param_id) { return V3_OK; }
    static v3_result V3_API PerformEdit(void* self, v3_param_id, double) {
        ++From(self)->edits;
        return V3_OK;
    }
    // Only notes the request. Nothing is restarted from inside the callback; the test reads the
    // counters and decides what to do.
    static v3_result V3_API Restart(void* self, int32_t flags) {
        ++From(self)->restarts;
        From(self)->restartFlags |= flags;
        return V3_OK;
    }
};

// One parameter's points for a block.
struct Vst3ParamQueue : HostObject<Vst3ParamQueue, v3_param_value_queue> {
    static constexpr const v3_tuid& kIid = v3_param_value_queue_iid;
    explicit Vst3ParamQueue(v3_param_id parameter) : HostObject(Table()), id(parameter) {}

    v3_param_id id;
    // Kept in the order added, with no sorting here: whoever fills the queue has to add the points
    // by rising frame.
    std::vector<std::pair<int32_t, double>> points;  // frame, normalised value

private:
    static Vtable* Table() {
        static Vtable table{{Query, Ref, Unref}, {Id, Count, Get, Add}};
        return &table;
    }
    static v3_param_id V3_API Id(void* self) { return From(self)->id; }
    static int32_t V3_API Count(void* self) { return static_cast<int32_t>(From(self)->points.size()); }
    // Leaves `frame` and `value` untouched when the index is out of range, and says so with
    // kInvalidArgument.
    static v3_result V3_API Get(void* self, int32_t index, int32_t* frame, double* value) {
        const auto& points = From(self)->points;
        if (index < 0 || static_cast<size_t>(index) >= points.size()) return kInvalidArgument;
        *frame = points[static_cast<size_t>(index)].first;
        *value = points[static_cast<size_t>(index)].second;
        return V3_OK;
    }
    // Used by the processor for its output changes. The point goes at the end, so its index is the
    // new size less one, and Process() takes the last point added as the final value.
    static v3_result V3_API Add(void* self, int32_t frame, double value, int32_t* index) {
        auto& points = From(self)->points;
        points.emplace_back(frame, value);
        if (index != nullptr) *index = static_cast<int32_t>(points.size() - 1);
        return V3_OK;
    }
};

// A block's parameter changes, in or out. A deque: the queues keep their addresses as it grows.
struct Vst3ParamChanges : HostObject<Vst3ParamChanges, v3_param_changes> {
    static constexpr const v3_tuid& kIid = v3_param_changes_iid;
    Vst3ParamChanges() : HostObject(Table()) {}

    std::deque<Vst3ParamQueue> queues;

    // Finds the parameter's queue or appends an empty one, so that a parameter has a single queue
    // in a block. Adding ids 5, 9 and 5 gives two queues, and the third call returns index 0
    // again. The reference stays good while further queues are appended.
    Vst3ParamQueue& QueueFor(v3_param_id id, int32_t* index = nullptr) {
        for (size_t i = 0; i < queues.size(); ++i) {
            if (queues[i].id != id) continue;
            if (index != nullptr) *index = static_cast<int32_t>(i);
            return queues[i];
        }
        queues.emplace_back(id);
        if (index != nullptr) *index = static_cast<int32_t>(queues.size() - 1);
        return queues.back();
    }

private:
    static Vtable* Table() {
        static Vtable table{{Query, Ref, Unref}, {Count, Get, Add}};
        return &table;
    }
    static int32_t V3_API Count(void* self) { return static_cast<int32_t>(From(self)->queues.size()); }
    // Null for an index out of range; otherwise a pointer into the deque, valid as long as this
    // object lives.
    static v3_param_value_queue** V3_API Get(void* self, int32_t index) {
        auto& queues = From(self)->queues;
        if (index < 0 || static_cast<size_t>(index) >= queues.size()) return nullptr;
        return queues[static_cast<size_t>(index)].Pointer();
    }
    // The processor may ask twice for the same parameter in a block and gets the same queue both
    // times, its earlier points kept.
    static v3_param_value_queue** V3_API Add(void* self, v3_param_id* id, int32_t* index) {
        return From(self)->QueueFor(*id, index).Pointer();
    }
};

// A block's events.
struct Vst3EventList : HostObject<Vst3EventList, v3_event_list> {
    static constexpr const v3_tuid& kIid = v3_event_list_iid;
    Vst3EventList() : HostObject(Table()) {}

    // In the order of the inputs given to Process(); nothing sorts them by sample offset.
    std::vector<v3_event> events;

private:
    static Vtable* Table() {
        static Vtable table{{Query, Ref, Unref}, {Count, Get, Add}};
        return &table;
    }
    static uint32_t V3_API Count(void* self) { return static_cast<uint32_t>(From(self)->events.size()); }
    // Hands out a copy of the event, so the module's changes to it do not reach the list.
    static v3_result V3_API Get(void* self, int32_t index, v3_event* event) {
        const auto& events = From(self)->events;
        if (index < 0 || static_cast<size_t>(index) >= events.size()) return kInvalidArgument;
        *event = events[static_cast<size_t>(index)];
        return V3_OK;
    }
    static v3_result V3_API Add(void* self, v3_event* event) {
        From(self)->events.push_back(*event);
        return V3_OK;
    }
};

// The module, its entry and its factory, for the host's lifetime.
class Vst3Module {
public:
    // Load, entry, factory, context, in that order, as each needs the one before. A failure
    // returns early and leaves factory_ null, which AudioEffect() then reports as false; there is
    // no exception and no message.
    explicit Vst3Module(const std::string& path) {
#if defined(_WIN32)
        handle_ = LoadLibraryA(path.c_str());
        if (handle_ == nullptr) return;
        auto enter = reinterpret_cast<bool (*)()>(Symbol("InitDll"));
        exit_ = reinterpret_cast<bool (*)()>(Symbol("ExitDll"));
        // A module without the entry function is accepted, but one whose entry answers false is
        // not: entered_ then stays false and the destructor does not call the exit function.
        if (enter != nullptr && !enter()) return;
#else
        // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a call.
        // RTLD_LOCAL keeps the module's symbols from serving libraries loaded later.
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) return;
        // Unlike the Windows entry, this one takes the library handle.
        auto enter = reinterpret_cast<bool (*)(void*)>(Symbol("ModuleEntry"));
        exit_ = reinterpret_cast<bool (*)()>(Symbol("ModuleExit"));
        if (enter != nullptr && !enter(handle_)) return;
#endif
        entered_ = true;
        auto factoryOf = reinterpret_cast<void* (*)()>(Symbol("GetPluginFactory"));
        if (factoryOf == nullptr) return;
        factory_ = static_cast<v3_plugin_factory**>(factoryOf());
        if (factory_ == nullptr) return;
        // A factory of version 3 takes the host's context.
        v3_plugin_factory_3** third = nullptr;
        if (v3_cpp_obj_query_interface(factory_, v3_plugin_factory_3_iid, &third) == V3_OK && third != nullptr) {
            v3_cpp_obj(third)->set_host_context(third, reinterpret_cast<v3_funknown**>(host_.Pointer()));
            // Releases the reference the query gave; the factory itself is still held through
            // factory_.
            v3_cpp_obj_unref(third);
        }
    }
    // The reverse of loading. The factory's release runs code inside the module, so it comes
    // before the exit function, and both come before the library is unmapped. Instances made from
    // the factory must already be destroyed for the same reason.
    ~Vst3Module() {
        if (factory_ != nullptr) v3_cpp_obj_unref(factory_);
        if (entered_ && exit_ != nullptr) exit_();
#if defined(_WIN32)
        if (handle_ != nullptr) FreeLibrary(handle_);
#else
        if (handle_ != nullptr) dlclose(handle_);
#endif
    }
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    v3_plugin_factory** Factory() const { return factory_; }
    Vst3HostApplication& Host() { return host_; }

    // The first class of the audio effect category ("Audio Module Class"), and its name.
    bool AudioEffect(v3_tuid classId, std::string* name = nullptr) const {
        if (factory_ == nullptr) return false;
        const int32_t count = v3_cpp_obj(factory_)->num_classes(factory_);
        for (int32_t i = 0; i < count; ++i) {
            v3_class_info info{};
            // A class that gives no information is passed over, and the search goes on with the
            // next.
            if (v3_cpp_obj(factory_)->get_class_info(factory_, i, &info) != V3_OK) continue;
            if (std::strncmp(info.category, "Audio Module Class", sizeof info.category) != 0) continue;
            // The size names the type because `classId`, an array parameter, is really a pointer,
            // and sizeof on it would give the pointer's size.
            std::memcpy(classId, info.class_id, sizeof(v3_tuid));
            if (name != nullptr) {
                // The name may fill its field without a terminator, so its end is searched for
                // within the field; when there is none, the whole field is the name.
                const void* end = std::memchr(info.name, 0, sizeof info.name);
                *name = std::string(info.name, end == nullptr ? sizeof info.name
                                                              : static_cast<size_t>(static_cast<const char*>(end) - info.name));
            }
            return true;
        }
        // `classId` is left unwritten when no class fits, so use it only after a true result.
        return false;
    }

private:
    void* Symbol(const char* name) const {
#if defined(_WIN32)
        return reinterpret_cast<void*>(GetProcAddress(handle_, name));
#else
        return dlsym(handle_, name);
#endif
    }

#if defined(_WIN32)
    HMODULE handle_ = nullptr;
#else
    void* handle_ = nullptr;
#endif
    bool (*exit_)() = nullptr;
    bool entered_ = false;
    v3_plugin_factory** factory_ = nullptr;
    // Being a member, it is destroyed after the destructor's body, by which time the factory is
    // released and the library closed.
    Vst3HostApplication host_;  // the factory holds it: it outlives the factory
};

// A copy of the controller's description with the texts converted. In VST3 stepCount counts steps,
// not values: 0 is a continuous parameter, 1 a switch with two values.
struct Vst3ParamInfo {
    v3_param_id id;
    std::string title;
    std::string units;
    int32_t stepCount;
    double defaultNormalised;
    int32_t flags;
};

// One input of a block: a parameter's normalised value, or a note event.
struct Vst3Input {
    enum class Kind { kParam, kNoteOn, kNoteOff, kPolyPressure };
    Kind kind;
    // Counted from the start of the block for Process(), from the start of the whole run for
    // ProcessAll(), which converts it.
    int32_t frame;
    // kNoParam for notes, which are identified by channel and pitch instead.
    v3_param_id id;
    double value;  // a parameter's normalised value, a note's velocity or pressure (0 to 1)
    int16_t channel;
    int16_t pitch;
};

inline Vst3Input ParamInput(int32_t frame, v3_param_id id, double normalised) {
    return {Vst3Input::Kind::kParam, frame, id, normalised, 0, 0};
}
// Both kinds carry a velocity, for a note-off the release velocity. Midi() also uses this for poly
// pressure and then changes the kind.
inline Vst3Input NoteInput(bool on, int32_t frame, int16_t channel, int16_t pitch, double velocity) {
    return {on ? Vst3Input::Kind::kNoteOn : Vst3Input::Kind::kNoteOff, frame, kNoParam, velocity, channel, pitch};
}

// Owns one reference to each interface it obtains and gives them back in the destructor. The
// methods that call the component, processor or controller do not check for null, so use them only
// when Ready() is true.
class Vst3Instance {
public:
    // Each early return leaves ready_ false, while the pointers and flags set so far tell the
    // destructor exactly which steps to undo. Callers learn of a failure from Ready() alone.
    explicit Vst3Instance(Vst3Module& module) : module_(module) {
        v3_plugin_factory** factory = module.Factory();
        v3_tuid classId;
        if (!module.AudioEffect(classId)) return;
        if (v3_cpp_obj(factory)->create_instance(factory, classId, v3_component_iid,
                                                  reinterpret_cast<void**>(&component_)) != V3_OK) {
            // Makes sure that the destructor finds null, not whatever a failed call left behind.
            // The same is done for the processor and the controller below.
            component_ = nullptr;
            return;
        }
        if (v3_cpp_obj_initialize(component_, Context()) != V3_OK) return;
        componentInitialized_ = true;
        // A missing processor does not end the set-up at once; the controller is still made, and
        // ready_ turns out false at the end.
        if (v3_cpp_obj_query_interface(component_, v3_audio_processor_iid, &processor_) != V3_OK) processor_ = nullptr;
        // The controller: the component's own, or a class of its own.
        if (v3_cpp_obj_query_interface(component_, v3_edit_controller_iid, &controller_) != V3_OK) {
            controller_ = nullptr;
            v3_tuid controllerId;
            if (v3_cpp_obj(component_)->get_controller_class_id(component_, controllerId) != V3_OK) return;
            if (v3_cpp_obj(factory)->create_instance(factory, controllerId, v3_edit_controller_iid,
                                                      reinterpret_cast<void**>(&controller_)) != V3_OK) {
                controller_ = nullptr;
                return;
            }
            separate_ = true;
        }
        // Initialized once: unless the controller is the component itself.
        if (!SameObject(component_, controller_)) {
            // Decided by identity and not by separate_: a controller obtained by query may still
            // be another object, which then needs its own initialize, and later its own terminate.
            if (v3_cpp_obj_initialize(controller_, Context()) != V3_OK) return;
            controllerInitialized_ = true;
        }
        // Comes after both sides are initialized and before the state is passed on, so that the
        // two can already reach each other.
        if (separate_) Connect();
        v3_cpp_obj(controller_)->set_component_handler(controller_, handler_.Pointer());
        // A separate controller learns the component's state, as after a load.
        if (separate_) {
            Vst3Stream stream;
            if (v3_cpp_obj(component_)->get_state(component_, stream.Pointer()) == V3_OK) {
                // The component's writes left the position at the end; without the rewind the
                // controller would read 0 bytes.
                stream.at = 0;
                v3_cpp_obj(controller_)->set_component_state(controller_, stream.Pointer());
            }
        }
        ready_ = processor_ != nullptr;
    }
    // Takes down in the reverse order: processing stops, the controller drops the handler pointer,
    // the two halves are disconnected while both are alive, then the controller ends before the
    // component. Terminate is called just where initialize succeeded, and before the last
    // reference goes. After a failed constructor the null checks skip what was never made.
    ~Vst3Instance() {
        Stop();
        if (controller_ != nullptr) {
            v3_cpp_obj(controller_)->set_component_handler(controller_, nullptr);
            Disconnect();
            if (controllerInitialized_) v3_cpp_obj_terminate(controller_);
            v3_cpp_obj_unref(controller_);
        }
        if (processor_ != nullptr) v3_cpp_obj_unref(processor_);
        if (component_ != nullptr) {
            if (componentInitialized_) v3_cpp_obj_terminate(component_);
            v3_cpp_obj_unref(component_);
        }
    }
    Vst3Instance(const Vst3Instance&) = delete;
    Vst3Instance& operator=(const Vst3Instance&) = delete;

    bool Ready() const { return ready_; }
    bool Separate() const { return separate_; }
    v3_component** Component() const { return component_; }
    v3_audio_processor** Processor() const { return processor_; }
    v3_edit_controller** Controller() const { return controller_; }
    Vst3ComponentHandler& Handler() { return handler_; }

    int32_t BusCount(int32_t media, int32_t direction) const {
        return v3_cpp_obj(component_)->get_bus_count(component_, media, direction);
    }
    bool BusInfo(int32_t media, int32_t direction, int32_t index, v3_bus_info& info) const {
        return v3_cpp_obj(component_)->get_bus_info(component_, media, direction, index, &info) == V3_OK;
    }

    // Every parameter the controller lists, read once.
    const std::vector<Vst3ParamInfo>& Params() const {
        // The list is read on the first call and kept, so parameters that the controller changes
        // later do not show up. An empty list is not remembered and is asked for again.
        if (!params_.empty()) return params_;
        const int32_t count = v3_cpp_obj(controller_)->get_parameter_count(controller_);
        for (int32_t i = 0; i < count; ++i) {
            v3_param_info info{};
            // A skipped entry shifts those after it, so a position in this list need not be the
            // controller's index. Refer to parameters by id.
            if (v3_cpp_obj(controller_)->get_parameter_info(controller_, i, &info) != V3_OK) continue;
            params_.push_back({info.param_id, FromUtf16(info.title, 128), FromUtf16(info.units, 128), info.step_count,
                               info.default_normalised_value, info.flags});
        }
        return params_;
    }
    // The one parameter of that title, or kNoParam (none, or more than one).
    v3_param_id ParamId(const std::string& title) const {
        v3_param_id found = kNoParam;
        for (const Vst3ParamInfo& p : Params()) {
            if (p.title != title) continue;
            // A second match makes the title ambiguous: with two parameters called "Level" the
            // answer is kNoParam and not the first one, so a test cannot set the wrong one by
            // accident.
            if (found != kNoParam) return kNoParam;
            found = p.id;
        }
        return found;
    }
    // The pointer goes into the kept list, so it stays valid as long as the instance; null when
    // the id is unknown.
    const Vst3ParamInfo* Info(v3_param_id id) const {
        for (const Vst3ParamInfo& p : Params()) {
            if (p.id == id) return &p;
        }
        return nullptr;
    }

    // The controller does the conversion, so whatever curve or rounding it applies is part of the
    // result; the host assumes no linear range.
    double Normalised(v3_param_id id, double plain) const {
        return v3_cpp_obj(controller_)->plain_parameter_to_normalised(controller_, id, plain);
    }
    double Plain(v3_param_id id, double normalised) const {
        return v3_cpp_obj(controller_)->normalised_parameter_to_plain(controller_, id, normalised);
    }
    // The controller's value of parameter `id`, plain.
    double Value(v3_param_id id) const {
        // Process() gives its inputs to the processor alone. With a separate controller, a change
        // therefore need not show here until the processor reports it or a state is loaded.
        return Plain(id, v3_cpp_obj(controller_)->get_parameter_normalised(controller_, id));
    }
    std::string Text(v3_param_id id, double normalised) const {
        v3_str_128 text{};
        if (v3_cpp_obj(controller_)->get_parameter_string_for_value(controller_, id, normalised, text) != V3_OK) {
            return "(none)";
        }
        return FromUtf16(text, 128);
    }
    // A plain value as a parameter change at `frame`.
    Vst3Input Set(v3_param_id id, double plain, int32_t frame = 0) const { return ParamInput(frame, id, Normalised(id, plain)); }

    // A MIDI message as a host passes it: notes and poly pressure as events;
    // controllers, channel pressure and pitch bend as changes of the
    // parameters the module's MIDI mapping names. False when it cannot go.
    bool Midi(int32_t frame, uint8_t status, uint8_t data1, uint8_t data2, Vst3Input& input) const {
        // The low four bits are the channel, from 0, and the high four the message: 0x93 is a
        // note-on for channel 3.
        const auto channel = static_cast<int16_t>(status & 0x0f);
        switch (status & 0xf0) {
            case 0x80: input = NoteInput(false, frame, channel, data1, data2 / 127.0); return true;
            // By the MIDI rule a note-on with velocity 0 is a note-off, so 0x90 with data2 at 0
            // becomes one with release velocity 0.
            case 0x90: input = NoteInput(data2 != 0, frame, channel, data1, data2 / 127.0); return true;
            case 0xA0:
                input = NoteInput(true, frame, channel, data1, data2 / 127.0);
                input.kind = Vst3Input::Kind::kPolyPressure;
                return true;
            case 0xB0: return MappedController(frame, channel, data1, data2 / 127.0, input);
            case 0xD0: return MappedController(frame, channel, kChannelPressure, data1 / 127.0, input);
            // The two 7-bit halves make 14 bits. Dividing by 16384 puts the centre at exactly 0.5:
            // data1 0 and data2 64 give 8192 / 16384. The highest bend, 16383, comes to just under
            // 1.
            case 0xE0: return MappedController(frame, channel, kPitchBend, ((data2 << 7) | data1) / 16384.0, input);
            // Program changes (0xC0) and system messages (0xF0) have no path here; `input` is left
            // untouched.
            default: return false;
        }
    }

    // Bus arrangements (stereo in and out), the processing setup, then active and processing.
    bool Start(double rate, int32_t maxFrames) {
        // A running instance stays as it is, with its old rate and block size; call Stop() first
        // to change them. Later blocks must not exceed maxFrames, the limit announced to the
        // processor here.
        if (processing_) return true;
        v3_speaker_arrangement stereo[1] = {V3_SPEAKER_L | V3_SPEAKER_R};
        v3_speaker_arrangement stereoOut[1] = {V3_SPEAKER_L | V3_SPEAKER_R};
        // Arrangements and set-up have to come before activation, since VST3 allows them only
        // while the component is inactive.
        if (v3_cpp_obj(processor_)->set_bus_arrangements(processor_, stereo, 1, stereoOut, 1) != V3_OK) return false;
        v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, maxFrames, rate};
        if (v3_cpp_obj(processor_)->setup_processing(processor_, &setup) != V3_OK) return false;
        rate_ = rate;
        // Kept apart from processing_ so that, when set_processing fails after a successful
        // activation, Stop() still deactivates the component.
        active_ = v3_cpp_obj(component_)->set_active(component_, 1) == V3_OK;
        processing_ = active_ && v3_cpp_obj(processor_)->set_processing(processor_, 1) == V3_OK;
        return processing_;
    }
    // Start's last two steps in reverse. The flags make it harmless to call twice, or from the
    // destructor of an instance that never got its interfaces.
    void Stop() {
        if (processing_) v3_cpp_obj(processor_)->set_processing(processor_, 0);
        if (active_) v3_cpp_obj(component_)->set_active(component_, 0);
        processing_ = active_ = false;
    }

    // One block of two channels in and out with `inputs` (in frame order per
    // parameter); then the processor's output changes go to the controller.
    bool Process(const float* left, const float* right, float* outLeft, float* outRight, int32_t frames,
                 const std::vector<Vst3Input>& inputs = {}) {
        // These live for this call only, so the module may use them during process() and not
        // afterwards.
        Vst3ParamChanges changes, outputs;
        Vst3EventList events;
        for (const Vst3Input& in : inputs) {
            if (in.kind == Vst3Input::Kind::kParam) {
                // Grouping by parameter keeps the order within each: inputs for A at 0, B at 0 and
                // A at 64 become two queues, A with points at 0 and 64. Hence the callers need
                // frame order per parameter only.
                changes.QueueFor(in.id).points.emplace_back(in.frame, in.value);
                continue;
            }
            v3_event e{};
            e.sample_offset = in.frame;
            if (in.kind == Vst3Input::Kind::kNoteOn) {
                e.type = V3_EVENT_NOTE_ON;
                // The -1 is VST3's mark for no note id, here and in the other two events, so a
                // note-off or pressure finds its note by channel and pitch.
                e.note_on = {in.channel, in.pitch, 0.0f, static_cast<float>(in.value), 0, -1};
            } else if (in.kind == Vst3Input::Kind::kNoteOff) {
                e.type = V3_EVENT_NOTE_OFF;
                e.note_off = {in.channel, in.pitch, static_cast<float>(in.value), -1, 0.0f};
            } else {
                e.type = V3_EVENT_POLY_PRESSURE;
                e.poly_pressure = {in.channel, in.pitch, static_cast<float>(in.value), -1};
            }
            events.events.push_back(e);
        }
        // The interface has one non-const buffer type for both directions, hence the casts on the
        // input side.
        float* in[2] = {const_cast<float*>(left), const_cast<float*>(right)};
        float* out[2] = {outLeft, outRight};
        v3_audio_bus_buffers inBus{}, outBus{};
        inBus.num_channels = outBus.num_channels = 2;
        inBus.channel_buffers_32 = in;
        outBus.channel_buffers_32 = out;
        v3_process_context context{};
        context.sample_rate = rate_;
        context.continuous_time_in_samples = position_;
        context.project_time_in_samples = position_;
        // Declares which fields of the context hold something. Tempo, bar position and the like
        // stay zero and are not flagged as valid.
        context.state = V3_PROCESS_CTX_CONT_TIME_VALID;
        v3_process_data data{};
        data.process_mode = V3_REALTIME;
        data.symbolic_sample_size = V3_SAMPLE_32;
        data.nframes = frames;
        data.num_input_buses = 1;
        data.num_output_buses = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.input_params = changes.Pointer();
        data.output_params = outputs.Pointer();
        data.input_events = events.Pointer();
        data.ctx = &context;
        // The result is kept and not returned at once: even after a failure the position moves on
        // and reported output values are passed along, so the next block continues in step.
        const bool ok = v3_cpp_obj(processor_)->process(processor_, &data) == V3_OK;
        position_ += frames;
        for (const Vst3ParamQueue& q : outputs.queues) {
            if (q.points.empty()) continue;
            // Only the block's last point counts, since the controller shows a current value and
            // not a curve. A queue the processor opened but left empty changes nothing.
            outputValues[q.id] = q.points.back().second;
            v3_cpp_obj(controller_)->set_parameter_normalised(controller_, q.id, q.points.back().second);
        }
        return ok;
    }

    uint32_t Latency() const { return v3_cpp_obj(processor_)->get_latency_samples(processor_); }

    // The component's state; empty when it wrote nothing or failed.
    std::vector<uint8_t> SaveState() const {
        // An empty result stands for both a failure and a state of no bytes, so callers cannot
        // tell the two apart.
        Vst3Stream stream;
        if (v3_cpp_obj(component_)->get_state(component_, stream.Pointer()) != V3_OK) return {};
        return stream.bytes;
    }
    // A state into the component, then the same bytes to the controller.
    bool LoadState(const std::vector<uint8_t>& bytes) {
        // The component comes first, and the controller is not touched if it refuses. When the
        // controller refuses instead, the result is false although the component already has the
        // new state.
        Vst3Stream stream(bytes);
        if (v3_cpp_obj(component_)->set_state(component_, stream.Pointer()) != V3_OK) return false;
        // The component's reads moved the position, so the controller needs the rewind to see the
        // same bytes from the start.
        stream.at = 0;
        return v3_cpp_obj(controller_)->set_component_state(controller_, stream.Pointer()) == V3_OK;
    }

    // Gathered over all blocks and not cleared between them; a parameter the processor never
    // reported has no entry.
    std::map<v3_param_id, double> outputValues;  // the last value the processor sent for each parameter

private:
    // The MIDI mapping's controller numbers past the 128 controllers.
    static constexpr int16_t kChannelPressure = 128;
    static constexpr int16_t kPitchBend = 129;

    // The cast holds because the host application's table starts with the base functions.
    v3_funknown** Context() { return reinterpret_cast<v3_funknown**>(module_.Host().Pointer()); }

    // Asks for bus 0 and the given channel which parameter stands for this controller. False, with
    // `input` untouched, when the edit controller has no MIDI mapping or assigns nothing; the
    // mapping's reference is released either way.
    bool MappedController(int32_t frame, int16_t channel, int16_t controller, double normalised,
                          Vst3Input& input) const {
        v3_midi_mapping** mapping = nullptr;
        if (v3_cpp_obj_query_interface(controller_, v3_midi_mapping_iid, &mapping) != V3_OK || mapping == nullptr) {
            return false;
        }
        v3_param_id id = kNoParam;
        const bool mapped =
            v3_cpp_obj(mapping)->get_midi_controller_assignment(mapping, 0, channel, controller, &id) == V3_TRUE;
        v3_cpp_obj_unref(mapping);
        if (!mapped) return false;
        input = ParamInput(frame, id, normalised);
        return true;
    }

    // Two interface pointers of one object may differ, but by the COM rule a query for the base
    // interface gives the same pointer for the same object, so those are compared. Two failed
    // queries leave null and do not count as equal. Both references taken for the test are
    // released.
    template <class A, class B>
    static bool SameObject(A** a, B** b) {
        v3_funknown** first = nullptr;
        v3_funknown** second = nullptr;
        v3_cpp_obj_query_interface(a, v3_funknown_iid, &first);
        v3_cpp_obj_query_interface(b, v3_funknown_iid, &second);
        const bool same = first != nullptr && first == second;
        if (first != nullptr) v3_cpp_obj_unref(first);
        if (second != nullptr) v3_cpp_obj_unref(second);
        return same;
    }

    // Connection is optional: when either side has no connection point, both stay unconnected. A
    // point already obtained remains in its field, and Disconnect() releases it.
    void Connect() {
        if (v3_cpp_obj_query_interface(component_, v3_connection_point_iid, &componentPoint_) != V3_OK ||
            v3_cpp_obj_query_interface(controller_, v3_connection_point_iid, &controllerPoint_) != V3_OK) {
            return;
        }
        v3_cpp_obj(componentPoint_)->connect(componentPoint_, controllerPoint_);
        v3_cpp_obj(controllerPoint_)->connect(controllerPoint_, componentPoint_);
    }
    // Parts the two only if both points exist, but releases whichever was obtained. The final
    // nulls make a second call do nothing.
    void Disconnect() {
        if (componentPoint_ != nullptr && controllerPoint_ != nullptr) {
            v3_cpp_obj(componentPoint_)->disconnect(componentPoint_, controllerPoint_);
            v3_cpp_obj(controllerPoint_)->disconnect(controllerPoint_, componentPoint_);
        }
        if (componentPoint_ != nullptr) v3_cpp_obj_unref(componentPoint_);
        if (controllerPoint_ != nullptr) v3_cpp_obj_unref(controllerPoint_);
        componentPoint_ = controllerPoint_ = nullptr;
    }

    Vst3Module& module_;
    // The controller holds a pointer to it from the constructor until the destructor clears it,
    // one reason why an instance cannot be copied.
    Vst3ComponentHandler handler_;
    v3_component** component_ = nullptr;
    v3_audio_processor** processor_ = nullptr;
    v3_edit_controller** controller_ = nullptr;
    v3_connection_point** componentPoint_ = nullptr;
    v3_connection_point** controllerPoint_ = nullptr;
    bool ready_ = false;
    bool separate_ = false;
    // With controllerInitialized_, records which terminate calls the destructor owes.
    bool componentInitialized_ = false;
    bool controllerInitialized_ = false;
    bool active_ = false;
    bool processing_ = false;
    double rate_ = 0.0;
    // Frames given to Process() since construction. Stop() and Start() do not reset it, so a
    // restarted instance sees time run on.
    int64_t position_ = 0;
    // Mutable so that the const Params() can fill it on first use.
    mutable std::vector<Vst3ParamInfo> params_;
};

// `frames` frames of two channels through the instance in blocks of `block`,
// each input at its absolute frame (in the block it falls in, at its offset there).
inline bool ProcessAll(Vst3Instance& instance, const float* left, const float* right, float* outLeft, float* outRight,
                       size_t frames, int32_t block, const std::vector<Vst3Input>& inputs) {
    // `block` must be at least 1, or the loop would not advance, and no more than the maxFrames
    // given to Start().
    bool ok = true;
    for (size_t at = 0; at < frames; at += static_cast<size_t>(block)) {
        // The last block takes what is left: 1000 frames in blocks of 512 run as 512 and 488.
        const auto n = static_cast<int32_t>(std::min(frames - at, static_cast<size_t>(block)));
        std::vector<Vst3Input> now;
        for (const Vst3Input& in : inputs) {
            // With blocks of 512, an input at frame 700 is skipped in the first block and enters
            // the second at offset 188. One before 0, or at or past `frames`, fits no block and is
            // not sent. The order of `inputs` is kept within a block.
            if (in.frame < static_cast<int64_t>(at) || in.frame >= static_cast<int64_t>(at) + n) continue;
            now.push_back(in);
            now.back().frame -= static_cast<int32_t>(at);
        }
        // Process() stands left of the && so that it runs even after an earlier failure; the
        // remaining output is still rendered, and one failed block makes the whole result false.
        ok = instance.Process(left + at, right + at, outLeft + at, outRight + at, n, now) && ok;
    }
    return ok;
}

}  // namespace zk::test
