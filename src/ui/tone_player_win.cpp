// The tones through the system's own Beep, which returns when the tone ends.
#include <windows.h>

#include "ui/tone_player.h"

namespace orvek {

void AudioTonePlayer::Play(int frequencyHz, int durationMs) {
    if (frequencyHz < 37 || frequencyHz > 32767 || durationMs <= 0) return;  // what Beep accepts
    Beep(static_cast<DWORD>(frequencyHz), static_cast<DWORD>(durationMs));
}

}  // namespace orvek
