/*
 * Computes 16-bit mono PCM samples of a sine tone at half of full scale, ramped up and down
 * linearly at both ends.
 */
#include "ui/tone_player.h"

#include <algorithm>
#include <cmath>

namespace orvek {

std::vector<std::int16_t> ToneSamples(int frequencyHz, int durationMs, int sampleRate) {
    const std::size_t count = static_cast<std::size_t>(sampleRate) * static_cast<std::size_t>(durationMs) / 1000;
    // At 44100 Hz and 200 ms, count is 8820 and fade is min(4410, 220) = 220 samples.
    const std::size_t fade = std::min<std::size_t>(count / 2, static_cast<std::size_t>(sampleRate / 200));  // 5 ms
    std::vector<std::int16_t> samples(count);
    constexpr double kTwoPi = 6.283185307179586;
    for (std::size_t i = 0; i < count; ++i) {
        double gain = 0.5;
        if (i < fade) gain *= static_cast<double>(i) / static_cast<double>(fade);
        // The minus one gives the last sample zero gain; when fade is zero, neither ramp condition
        // can hold, so nothing divides by zero.
        if (count - i <= fade) gain *= static_cast<double>(count - i - 1) / static_cast<double>(fade);
        const double value = std::sin(kTwoPi * frequencyHz * static_cast<double>(i) / sampleRate);
        samples[i] = static_cast<std::int16_t>(std::lround(gain * value * 32767.0));
    }
    return samples;
}

}  // namespace orvek
