// The tones through Qt Multimedia, where the desktop has no beeper of its own.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QEventLoop>
#include <QMediaDevices>
#include <QTimer>

#include "ui/tone_player.h"

namespace orvek {

void AudioTonePlayer::Play(int frequencyHz, int durationMs) {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return;
    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    // Returns silently when there is no output or it cannot take 44.1 kHz mono 16-bit, so the
    // caller never waits.
    if (!device.isFormatSupported(format)) return;

    const std::vector<std::int16_t> samples = ToneSamples(frequencyHz, durationMs, format.sampleRate());
    QByteArray pcm(reinterpret_cast<const char*>(samples.data()),
                   static_cast<qsizetype>(samples.size() * sizeof(std::int16_t)));
    // The buffer reads `pcm` in place; both are declared before the sink, so they outlive it.
    QBuffer buffer(&pcm);
    buffer.open(QIODevice::ReadOnly);

    QAudioSink sink(device, format);
    QEventLoop loop;
    // The local loop ends once the sink drains to idle or stops.
    QObject::connect(&sink, &QAudioSink::stateChanged, &loop, [&](QAudio::State state) {
        if (state == QAudio::IdleState || state == QAudio::StoppedState) loop.quit();
    });
    sink.start(&buffer);
    if (sink.error() != QAudio::NoError || sink.state() == QAudio::StoppedState) return;
    // Never wait on a device that stopped answering.
    QTimer::singleShot(durationMs + 1000, &loop, &QEventLoop::quit);
    // User input is held back while the tone plays; other events are still delivered, so this runs
    // on the caller's thread.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    sink.stop();
}

}  // namespace orvek
