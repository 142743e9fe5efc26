#include "tools/render/control_timeline.h"

#include <algorithm>
#include <cmath>

namespace zk::render {
namespace {

// A plan's bytes as a full set; tracks beyond its count keep the parameters'
// defaults, which MIDI voices beyond it then play with.
MachineBytes BytesOfPlan(const ParameterPlan& plan, const ParameterCatalog& catalog) {
    MachineBytes bytes{};
    bytes.global = plan.update.global;
    bytes.trackCount = plan.trackCount;
    for (int t = 0; t < kMaxTracks; ++t) {
        if (t < plan.trackCount) {
            bytes.tracks[t] = plan.update.tracks[static_cast<size_t>(t)];
            continue;
        }
        for (int p = 0; p < kTrackParamCount; ++p) {
            TrackByte(bytes.tracks[t], p) = static_cast<uint8_t>(catalog.track[static_cast<size_t>(p)].defaultValue);
        }
    }
    return bytes;
}

ParameterUpdate AsHostUpdate(const MachineUpdate& update) {
    ParameterUpdate host;
    host.global = update.global;
    std::copy(std::begin(update.tracks), std::end(update.tracks), host.tracks.begin());
    return host;
}

}  // namespace

bool ControlTimeline::Build(const RenderOptions& options, const ParameterCatalog& catalog,
                            const std::vector<TimedMidiMessage>& midi, int32_t streamRate, std::string& error) {
    fromMidi_ = !options.midiPath.empty();
    channel_ = options.midiChannel;
    plans_.clear();
    steps_.clear();
    std::vector<ParameterEdit> edits = options.edits;
    for (std::size_t k = 0; k <= options.timedEdits.size(); ++k) {
        if (k > 0) edits.push_back(options.timedEdits[k - 1].edit);
        ParameterPlan plan;
        if (!ResolveParameters(edits, catalog, plan, error)) return false;
        plans_.push_back(BytesOfPlan(plan, catalog));
    }
    // Sample positions as the stream counts them; an edit before the MIDI
    // events of its sample, as a plug-in reads its controls before its events.
    const auto sampleOf = [streamRate](double seconds) {
        return static_cast<int64_t>(std::floor(seconds * streamRate + 0.5));
    };
    for (std::size_t k = 0; k < options.timedEdits.size(); ++k) {
        steps_.push_back(Step{sampleOf(options.timedEdits[k].seconds), true, k + 1, {}});
    }
    for (const TimedMidiMessage& event : midi) steps_.push_back(Step{sampleOf(event.seconds), false, 0, event.message});
    std::stable_sort(steps_.begin(), steps_.end(), [](const Step& a, const Step& b) {
        return a.position != b.position ? a.position < b.position : a.edit && !b.edit;
    });
    return true;
}

MachineBytes ControlTimeline::Wanted() const {
    MachineBytes wanted = plans_[plan_];
    if (fromMidi_) TracksFromMidi(midi_, wanted);
    return wanted;
}

void ControlTimeline::Update(HostSession& session, bool first) {
    const MachineBytes wanted = Wanted();
    MachineUpdate update;
    MakeUpdate(first ? nullptr : &applied_, wanted, update);
    if (!UpdateWritesSomething(update)) return;
    // A new track count first clears the voices; then every byte of the tracks in use.
    if (update.trackCountChanged) session.SetTrackCount(update.trackCount);
    session.Apply(AsHostUpdate(update));
    applied_ = wanted;
}

void ControlTimeline::Start(HostSession& session) {
    next_ = 0;
    plan_ = 0;
    midi_.FreeAll();
    midi_.SetSustain(false);
    midi_.SetChannel(channel_);
    Update(session, true);
}

void ControlTimeline::ApplyDue(int64_t position, HostSession& session) {
    for (; next_ < steps_.size() && steps_[next_].position <= position; ++next_) {
        const Step& step = steps_[next_];
        if (step.edit) {
            plan_ = step.plan;
        } else {
            midi_.Handle(step.message);
        }
        Update(session, false);
    }
}

}  // namespace zk::render
