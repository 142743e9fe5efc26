/*
 * Forwards the chain's calls to the library's extension tables, passing along the session's
 * machine where a table works on it. A null table means the library lacks that extension.
 * StartPanned and StartLive create the voice handles that the later calls need; until then,
 * processing returns false and the setters do nothing.
 */
#include "tools/render/loaded_machine.h"

namespace zk::render {

LoadedMachine::~LoadedMachine() {
    if (panned_ != nullptr) panned_->destroy(pannedVoices_);
    if (live_ != nullptr) live_->destroy(liveVoices_);
}

bool LoadedMachine::StartPanned() {
    if (panned_ == nullptr) return false;
    const double centre[kPannedVoices] = {};
    if (pannedVoices_ == nullptr) pannedVoices_ = panned_->create(centre);
    return pannedVoices_ != nullptr;
}

// A repeat call keeps the existing voices and ignores both arguments; a new lowest pitch has to go
// through ConfigureLive.
bool LoadedMachine::StartLive(int32_t streamRate, double lowestPitchHz) {
    if (live_ == nullptr) return false;
    if (liveVoices_ == nullptr) liveVoices_ = live_->create(streamRate, lowestPitchHz, nullptr);
    return liveVoices_ != nullptr;
}

bool LoadedMachine::ProcessPanned(const float* heard, float* left, float* right, int32_t count, int32_t mode) {
    // A non-null handle implies a non-null table, since only StartPanned sets it, so one check
    // covers both.
    if (pannedVoices_ == nullptr) return false;
    return panned_->process(session_.machine, pannedVoices_, heard, left, right, count, mode);
}

// Pans set before a start call are not kept: the voices created later begin in the centre.
void LoadedMachine::SetPan(int32_t voice, double pan) {
    if (pannedVoices_ != nullptr) panned_->setPan(pannedVoices_, voice, pan);
    if (liveVoices_ != nullptr) live_->setPan(liveVoices_, voice, pan);
}

void LoadedMachine::SetVoiceOptions(const VoiceOptions& options) {
    if (voiceOptions_ == nullptr) return;
    voiceOptions_->setOptions(session_.machine, static_cast<int32_t>(options.detector),
                              static_cast<int32_t>(options.formants));
}

void LoadedMachine::RestartStream(int32_t) {
    if (pannedVoices_ != nullptr) panned_->restart(pannedVoices_);
}

bool LoadedMachine::ProcessLive(const float* heard, float* left, float* right, int32_t count, int32_t mode) {
    if (liveVoices_ == nullptr) return false;
    return live_->process(session_.machine, liveVoices_, heard, left, right, count, mode);
}

void LoadedMachine::ConfigureLive(double lowestPitchHz) {
    if (liveVoices_ != nullptr) live_->configure(liveVoices_, lowestPitchHz);
}

int32_t LoadedMachine::LiveLatencySamples() const {
    return liveVoices_ != nullptr ? live_->latency(liveVoices_) : 0;
}

}  // namespace zk::render
