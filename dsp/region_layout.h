// The frame's regions as the voice stage walks them: what of the peak list does
// not depend on the voice, laid out once per frame for every voice.
#pragma once

#include <cstdint>

#include "dsp/peaks.h"

namespace zk {

constexpr int32_t kStageBins = 1024;   // analysis bins a region can hold: 0..1023
constexpr int32_t kMaxRegions = 1024;  // capacity of a peak list

// Adjoining regions [firstRegion, endRegion) cover bins [firstBin, endBin).
struct Span {
    int32_t firstBin;
    int32_t endBin;
    int32_t firstRegion;
    int32_t endRegion;
};

struct RegionLayout {
    int32_t spanCount;
    int32_t regionCount;
    int32_t firstBin;  // bins [firstBin, endBin) hold every region
    int32_t endBin;
    Span spans[kMaxRegions];
    alignas(32) float positions[kMaxRegions];
    int32_t startBins[kMaxRegions + 1];  // and the end of the last region after them
};

// Spans of adjoining regions. The peak scan makes ascending regions inside bins 1..1023
// that do not overlap; the stage relies on that.
void LayOut(const PeakList& peaks, RegionLayout& layout);

// The unmarked bins of the frame's regions, in ascending order, and for every bin j of
// them how many come before j: a marked bin adds only into the sink, so the adds skip it.
struct UnmarkedBins {
    bool anyMarked;
    int32_t bins[kStageBins + 3];  // room for a block of four past the last
    int32_t before[kStageBins + 1];
};

// The list for the marks of bins [layout.firstBin, layout.endBin) (a mark is any non-zero
// value); without marks only anyMarked is set.
void ListUnmarked(const int32_t* marks, const RegionLayout& layout, UnmarkedBins& unmarked);

// The first bin of the span from which every region lies wholly at bin 1023 or beyond
// (shift >= 0 and startBin + shift >= 1023): its content is dropped, its rotors still move.
int32_t DroppedFrom(const RegionLayout& layout, const float* shifts, const Span& span);

}  // namespace zk
