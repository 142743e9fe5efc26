// Branch-free lists of indices, four at a time: the indices among base..base+3 whose flag is
// set, in ascending order, written as one block. Shared by the peak scan, onset marking and
// the voice stage, which list bins this way on every frame.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zk::compaction {

// For each pattern of four flags (bit i for index base + i): the offsets of the set ones,
// packed to the front, and how many before each position are set.
alignas(16) inline constexpr int32_t kPacked[16][4] = {
    {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0},
    {1, 2, 0, 0}, {0, 1, 2, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
    {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
alignas(16) inline constexpr int32_t kSetBefore[16][4] = {
    {0, 0, 0, 0}, {0, 1, 1, 1}, {0, 0, 1, 1}, {0, 1, 2, 2}, {0, 0, 0, 1}, {0, 1, 1, 2},
    {0, 0, 1, 2}, {0, 1, 2, 3}, {0, 0, 0, 0}, {0, 1, 1, 1}, {0, 0, 1, 1}, {0, 1, 2, 2},
    {0, 0, 0, 1}, {0, 1, 1, 2}, {0, 0, 1, 2}, {0, 1, 2, 3}};
inline constexpr int32_t kSetCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

#if defined(__SSE2__)
// Bit i set where values[i] is 0, for the four values from `values`.
inline int ZeroFlags(const int32_t* values) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(block, _mm_setzero_si128())));
}
#endif

// Writes the set indices at `list` (room for four entries is needed) and returns how many.
inline int32_t AppendSet(int flags, int32_t base, int32_t* list) {
#if defined(__SSE2__)
    const __m128i offsets = _mm_load_si128(reinterpret_cast<const __m128i*>(kPacked[flags]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(list), _mm_add_epi32(offsets, _mm_set1_epi32(base)));
#else
    for (int32_t i = 0; i < 4; ++i) list[i] = base + kPacked[flags][i];
#endif
    return kSetCount[flags];
}

// Writes, for each of the four indices, `count` plus how many of the four before it are set.
inline void StoreCountsBefore(int flags, int32_t count, int32_t* before) {
#if defined(__SSE2__)
    const __m128i prefix = _mm_load_si128(reinterpret_cast<const __m128i*>(kSetBefore[flags]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(before), _mm_add_epi32(prefix, _mm_set1_epi32(count)));
#else
    for (int32_t i = 0; i < 4; ++i) before[i] = count + kSetBefore[flags][i];
#endif
}

}  // namespace zk::compaction
