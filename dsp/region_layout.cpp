/*
 * Turns a list of spectral peaks into flat arrays of regions, joined into spans where one region
 * starts at the bin the last one ended on. The other two functions read that layout: one lists the
 * bins whose mark is zero, the other finds where a span's tail is shifted too high to keep.
 */
#include "dsp/region_layout.h"

#include <algorithm>

#include "dsp/index_compaction.h"

namespace zk {

namespace {

constexpr double kDropPosition = 1023.0;  // content shifted to this bin or above is dropped

}  // namespace

void LayOut(const PeakList& peaks, RegionLayout& layout) {
    layout.spanCount = 0;
    layout.regionCount = peaks.count;
    layout.firstBin = peaks.count > 0 ? peaks.records[0].startBin : 1;
    layout.endBin = layout.firstBin;
    int32_t previousEnd = 1;
    for (int32_t i = 0; i < peaks.count; ++i) {
        const SpectralPeak& record = peaks.records[i];
        // Regions [1,5), [5,9) and [12,20) give two spans: bins 1 to 9 with regions 0 and 1, then
        // 12 to 20 with region 2.
        if (layout.spanCount == 0 || record.startBin != previousEnd) {
            layout.spans[layout.spanCount++] = Span{record.startBin, record.startBin, i, i};
        }
        Span& span = layout.spans[layout.spanCount - 1];
        span.endBin = record.endBin;
        span.endRegion = i + 1;
        layout.positions[i] = record.position;
        layout.startBins[i] = record.startBin;
        layout.firstBin = std::min(layout.firstBin, record.startBin);
        layout.endBin = std::max(layout.endBin, record.endBin);
        previousEnd = record.endBin;
    }
    layout.startBins[peaks.count] = previousEnd;
}

// Branch-free: four bins at a time where SSE2 is there, then bin by bin.
void ListUnmarked(const int32_t* marks, const RegionLayout& layout, UnmarkedBins& unmarked) {
    const int32_t first = layout.firstBin;
    const int32_t end = layout.endBin;
    int32_t anyMarks = 0;
    for (int32_t j = first; j < end; ++j) anyMarks |= marks[j];
    unmarked.anyMarked = anyMarks != 0;
    // The list and counts keep their old contents here, so anyMarked must be read first.
    if (!unmarked.anyMarked) return;  // a frame without marks adds every bin: no list needed
    int32_t count = 0;
    int32_t j = first;
#if defined(__SSE2__)
    for (; j + 3 < end; j += 4) {
        const int flags = compaction::ZeroFlags(marks + j);
        compaction::StoreCountsBefore(flags, count, unmarked.before + j);
        count += compaction::AppendSet(flags, j, unmarked.bins + count);
    }
#endif
    for (; j < end; ++j) {
        unmarked.before[j] = count;
        unmarked.bins[count] = j;
        // The bin is stored regardless and overwritten unless counted: marks 0, 7, 0 from bin 1
        // leave bins 1, 3 and counts 0, 1, 1, 2.
        count += static_cast<int32_t>(marks[j] == 0);
    }
    unmarked.before[end] = count;
}

int32_t DroppedFrom(const RegionLayout& layout, const float* shifts, const Span& span) {
    int32_t from = span.endBin;
    for (int32_t r = span.endRegion - 1; r >= span.firstRegion; --r) {
        const double shift = shifts[r];
        const int32_t start = layout.startBins[r];
        // A start of 1000 shifted by 23 is dropped, by 22.5 kept; a negative or NaN shift also
        // ends the walk.
        if (!(shift >= 0.0 && static_cast<double>(start) + shift >= kDropPosition)) break;
        from = start;
    }
    return from;
}

}  // namespace zk
