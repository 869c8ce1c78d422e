#include "tone_player.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QEventLoop>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace orvek {

std::vector<std::int16_t> ToneSamples(int frequencyHz, int durationMs, int sampleRate) {
    const std::size_t count = static_cast<std::size_t>(sampleRate) * static_cast<std::size_t>(durationMs) / 1000;
    const std::size_t fade = std::min<std::size_t>(count / 2, static_cast<std::size_t>(sampleRate / 200));  // 5 ms
    std::vector<std::int16_t> samples(count);
    constexpr double kTwoPi = 6.283185307179586;
    for (std::size_t i = 0; i < count; ++i) {
        double gain = 0.5;
        if (i < fade) gain *= static_cast<double>(i) / static_cast<double>(fade);
        if (count - i <= fade) gain *= static_cast<double>(count - i - 1) / static_cast<double>(fade);
        const double value = std::sin(kTwoPi * frequencyHz * static_cast<double>(i) / sampleRate);
        samples[i] = static_cast<std::int16_t>(std::lround(gain * value * 32767.0));
    }
    return samples;
}

void AudioTonePlayer::Play(int frequencyHz, int durationMs) {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return;
    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) return;

    const std::vector<std::int16_t> samples = ToneSamples(frequencyHz, durationMs, format.sampleRate());
    QByteArray pcm(reinterpret_cast<const char*>(samples.data()),
                   static_cast<qsizetype>(samples.size() * sizeof(std::int16_t)));
    QBuffer buffer(&pcm);
    buffer.open(QIODevice::ReadOnly);

    QAudioSink sink(device, format);
    QEventLoop loop;
    QObject::connect(&sink, &QAudioSink::stateChanged, &loop, [&](QAudio::State state) {
        if (state == QAudio::IdleState || state == QAudio::StoppedState) loop.quit();
    });
    sink.start(&buffer);
    if (sink.error() != QAudio::NoError || sink.state() == QAudio::StoppedState) return;
    // Never wait on a device that stopped answering.
    QTimer::singleShot(durationMs + 1000, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    sink.stop();
}

}  // namespace orvek
