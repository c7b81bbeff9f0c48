#include "AudioPlayer.h"

#include "app/Texts.h"
#include "components/Toasts.h"
#include "files/AudioAttachment.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <algorithm>

namespace {

AudioPlayer::OutputCheck& outputCheck()
{
    static AudioPlayer::OutputCheck check = [] { return !QMediaDevices::audioOutputs().isEmpty(); };
    return check;
}

} // namespace

void AudioPlayer::setOutputCheck(OutputCheck check)
{
    outputCheck() = std::move(check);
}

AudioPlayer::AudioPlayer(QObject* parent)
    : QObject(parent)
{
}

AudioPlayer::~AudioPlayer() = default;

void AudioPlayer::setSource(const QUrl& source)
{
    if (m_source == source)
        return;
    m_source = source;
    m_duration.reset();
    m_position.reset();
    if (m_player)
        m_player->setSource(m_source);
    emit sourceChanged();
    emit timeChanged();
}

double AudioPlayer::fraction() const
{
    if (!m_duration || *m_duration <= 0 || !m_position)
        return 0;
    return std::clamp(double(*m_position) / double(*m_duration), 0.0, 1.0);
}

QString AudioPlayer::timeText() const
{
    return AudioAttachment::timeText(m_duration, m_position);
}

void AudioPlayer::makePlayer()
{
    if (m_player)
        return;
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        if (duration > 0)
            m_duration = duration;
        else
            m_duration.reset();
        emit timeChanged();
    });
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        m_position = position;
        emit timeChanged();
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        const bool playing = state == QMediaPlayer::PlayingState;
        if (m_playing == playing)
            return;
        m_playing = playing;
        emit playingChanged();
    });
    // A file that cannot be played simply stops; the row stays as it was.
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [](QMediaPlayer::Error, const QString& text) { qWarning("cannot play: %s", qPrintable(text)); });
    m_player->setSource(m_source);
}

void AudioPlayer::toggle()
{
    if (!m_playing && !outputCheck()()) {
        Toasts::show(Texts::tr(QStringLiteral("没有可用的声音设备，无法播放")));
        return;
    }
    makePlayer();
    if (m_player->playbackState() == QMediaPlayer::PlayingState)
        m_player->pause();
    else
        m_player->play();
}

void AudioPlayer::seek(double fraction)
{
    if (!m_duration)
        return;
    makePlayer();
    m_player->setPosition(AudioAttachment::seekPosition(fraction, *m_duration));
}
