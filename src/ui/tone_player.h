// The two-tone signal at the end of an exchange, played synchronously.
#pragma once

#include <cstdint>
#include <vector>

namespace orvek {

class TonePlayer {
public:
    virtual ~TonePlayer() = default;
    // Returns when the tone has ended (at once where nothing can be heard).
    virtual void Play(int frequencyHz, int durationMs) = 0;
};

// Plays a sine tone on the default audio output; silent, without waiting,
// where the machine has none.
class AudioTonePlayer : public TonePlayer {
public:
    void Play(int frequencyHz, int durationMs) override;
};

// Mono 16-bit samples of a sine tone with short fades at both ends, so the
// speaker does not click.
std::vector<std::int16_t> ToneSamples(int frequencyHz, int durationMs, int sampleRate);

}  // namespace orvek
