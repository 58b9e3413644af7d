#pragma once

#include <cstdint>

// The frame rates a timecode can count in. A timecode labels the frames of
// each second with two digits, so it counts at most 100 a second, and a
// frame longer than a second has no label of its own. Every rate a recorder
// stamps (23.976 to 60, and what an LTC reader measures around them) lies
// well inside. A rate outside, however a file came by it, is no timecode:
// readers treat it as unknown, the way they treat a missing rate, and every
// conversion of samples to frames may rely on it.
inline constexpr double kSlowestTimecodeFps = 1.0;
inline constexpr double kFastestTimecodeFps = 100.0;

// Whether `fps` is such a rate (false for NaN and the infinities), and, when
// the rate the timecode counts samples in is known (not 0), whether each
// frame spans at least one sample of it.
constexpr bool isTimecodeFrameRate(double fps, uint32_t timecodeSampleRate = 0)
{
    if (!(fps >= kSlowestTimecodeFps && fps <= kFastestTimecodeFps))
        return false;
    return timecodeSampleRate == 0 || fps <= static_cast<double>(timecodeSampleRate);
}
