#pragma once

#include "WavBytes.h"

#include <cstdint>
#include <string>
#include <vector>

// Takes of about 400 bytes, as another device might leave them, whose iXML
// SPEED names a timecode rate no timecode counts in (and two real rates as
// controls). Each starts 4 seconds past midnight at its timestamp rate and
// holds 1 ms of 48 kHz 16-bit mono audio. Before such rates read as
// unknown, a frame count worked from them looped forever or overflowed.
struct OddRateCase {
    const char* name;
    const char* timecodeRate;      // the TIMECODE_RATE text
    uint32_t timestampSampleRate;  // TIMESTAMP_SAMPLE_RATE
    double frameRate;              // as reading gives it back; 0 is unknown
};

inline const OddRateCase kOddRateCases[] = {
    {"huge", "1e300", 48000, 0.0},
    {"tiny", "1e-300", 48000, 0.0},
    {"tiny at the largest timestamp rate", "1e-10", 4294967295u, 0.0},
    {"huge as a fraction", "1e300/1", 48000, 0.0},
    {"over a tiny denominator", "25/1e-300", 48000, 0.0},
    {"not a number", "nan", 48000, 0.0},
    {"infinite", "inf", 48000, 0.0},
    {"negative", "-25", 48000, 0.0},
    {"zero", "0", 48000, 0.0},
    {"below one frame a second", "0.5", 48000, 0.0},
    {"frames shorter than a sample", "60", 50, 0.0},
    {"25 fps", "25", 48000, 25.0},
    {"29.97 fps", "30000/1001", 48048, 30000.0 / 1001.0},
};

constexpr uint32_t kOddRateSampleRate = 48000;
constexpr uint32_t kOddRateAudioBytes = 96;  // 48 frames: 1 ms

inline uint64_t oddRateStart(const OddRateCase& c)
{
    return uint64_t{4} * c.timestampSampleRate;
}

inline std::vector<uint8_t> oddRateTake(const OddRateCase& c)
{
    const uint64_t start = oddRateStart(c);
    const std::string speed =
        std::string("<SPEED><TIMECODE_RATE>") + c.timecodeRate + "</TIMECODE_RATE><TIMECODE_FLAG>NDF</TIMECODE_FLAG>" +
        "<TIMESTAMP_SAMPLE_RATE>" + std::to_string(c.timestampSampleRate) + "</TIMESTAMP_SAMPLE_RATE>" +
        "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>" + std::to_string(start >> 32) + "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>" +
        "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>" + std::to_string(start & 0xFFFFFFFFu) +
        "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO></SPEED>";
    return WavBytes::form(false)
        .fmt(1, 1, kOddRateSampleRate, 16)
        .chunk("iXML", "<?xml version=\"1.0\"?><BWFXML><SCENE>1</SCENE>" + speed + "</BWFXML>")
        .chunk("data", std::string(kOddRateAudioBytes, '\0'))
        .bytes;
}
