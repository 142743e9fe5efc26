// The machine's parameters over a song: the parameter plan in force at each
// time (--at), and with --midi the tracks the held notes stand for, played as
// the plug-ins' MIDI input plays them (chain/midi_voices.h, chain/machine_bytes.h).
// Each MIDI event and each edit takes effect at its sample of the stream,
// between host calls, with an update of the bytes that changed, as the
// plug-ins make theirs; so a render and a plug-in given the same events give
// the same samples.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "chain/machine_bytes.h"
#include "chain/midi_voices.h"
#include "chain/note_mapping.h"
#include "host/stand_in_host.h"
#include "tools/render/midi_file.h"
#include "tools/render/parameter_plan.h"
#include "tools/render/render_options.h"

namespace zk::render {

class ControlTimeline {
public:
    // Resolves the plan in force after each --at edit and places every event
    // at its sample at `streamRate`. False, with `error`, when an edit does not
    // resolve.
    bool Build(const RenderOptions& options, const ParameterCatalog& catalog,
               const std::vector<TimedMidiMessage>& midi, int32_t streamRate, std::string& error);
    // Whether there is anything over time (--midi or --at); else the plan's one update serves.
    bool Active() const { return fromMidi_ || plans_.size() > 1; }

    // After Init: the first update, every byte written. Starts the timeline.
    void Start(HostSession& session);
    // The stream sample of the next event, or the largest value when none is left.
    int64_t NextPosition() const {
        return next_ < steps_.size() ? steps_[next_].position : std::numeric_limits<int64_t>::max();
    }
    // Every event due at or before `position`, each followed by its update.
    void ApplyDue(int64_t position, HostSession& session);

private:
    struct Step {
        int64_t position;
        bool edit;              // a --at edit (plan index `plan`), else a MIDI message
        std::size_t plan;
        MidiMessage message;
    };
    MachineBytes Wanted() const;
    void Update(HostSession& session, bool first);

    std::vector<MachineBytes> plans_;  // [0]: before any --at edit; [k]: after the k-th
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    std::size_t plan_ = 0;
    bool fromMidi_ = false;
    int32_t channel_ = 0;
    VoiceAllocator midi_{kLowestMidiNote, kHighestMidiNote};
    MachineBytes applied_{};
};

}  // namespace zk::render
