// The built-in demo input: a sung-like line that the pitch detector can follow.
#pragma once

#include <cstdint>
#include <vector>

namespace zk::render {

// Mono, in file units (peak 0.3 of full scale): a vowel-like harmonic tone
// with gentle vibrato walking A3 C4 D4 E4 G4 A4 and back down, about 0.5 s a
// note with short glides between them. Deterministic for a given rate.
std::vector<float> MakeDemoSignal(int32_t sampleRate);

// The melody, as NoteNumbers (A4 = 57), one per half second.
extern const std::vector<int32_t> kDemoMelody;

}  // namespace zk::render
