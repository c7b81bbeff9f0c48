/*
 * Plays one attached sound file through a QMediaPlayer that is created on the first play or seek.
 * setSource discards the fetched copy and the times. toggle checks for an output device, then, for
 * an https source, asks the AttachmentManager once for a local copy before starting. The player's
 * duration, position and state signals feed fraction, timeText and playing.
 */
#include "AudioPlayer.h"

#include "AttachmentManager.h"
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
    // This is a function-local static, so setOutputCheck replaces the check for every player from
    // then on.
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
    // A new source invalidates both the copy fetched for the old one and the times shown for it.
    m_copy.clear();
    m_duration.reset();
    m_position.reset();
    // Only an existing player is given the new source; until the first play, mediaSource stays
    // empty.
    if (m_player) {
        m_player->setSource(mediaSource());
        emit mediaSourceSet();
    }
    emit sourceChanged();
    emit timeChanged();
}

void AudioPlayer::setAttachments(AttachmentManager* attachments)
{
    if (m_attachments == attachments)
        return;
    m_attachments = attachments;
    m_copy.clear();
    emit attachmentChanged();
}

void AudioPlayer::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    m_copy.clear();
    emit attachmentChanged();
}

QUrl AudioPlayer::mediaSource() const
{
    if (!m_player)
        return {};
    return m_copy.isEmpty() ? m_source : m_copy;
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
        // A duration of 0 or less counts as unknown, which keeps fraction at 0 and makes seek do
        // nothing.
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
    m_player->setSource(mediaSource());
    emit mediaSourceSet();
}

void AudioPlayer::toggle()
{
    // The device is checked only when starting, since pausing a file that is playing needs no
    // device.
    if (!m_playing && !outputCheck()()) {
        Toasts::show(Texts::tr(QStringLiteral("没有可用的声音设备，无法播放")));
        return;
    }
    // Taps during a fetch are ignored, so only one fetch runs at a time.
    if (m_fetching)
        return;
    const bool secure = m_source.scheme() == QLatin1String("https");
    // Plays directly when no copy is needed, when one is already held, when there is no manager to
    // fetch through, or when the tap pauses a file that is playing.
    if (!secure || !m_copy.isEmpty() || !m_attachments
        || (m_player && m_player->playbackState() == QMediaPlayer::PlayingState)) {
        start();
        return;
    }
    // Fetched once, through the client that holds the device's certificate to the user's pin.
    m_fetching = true;
    const QUrl fetchedFor = m_source;
    m_attachments->playable(m_name)
        .then(this,
              [this, fetchedFor](const QUrl& copy) {
                  m_fetching = false;
                  // If the source changed during the fetch, the copy belongs to the old file and
                  // is not used.
                  if (m_source != fetchedFor)
                      return;
                  m_copy = copy;
                  if (m_player) {
                      m_player->setSource(m_copy);
                      emit mediaSourceSet();
                  }
                  start();
              })
        .onFailed(this, [this](const std::exception& e) {
            m_fetching = false;
            qWarning("cannot fetch a sound file to play: %s", e.what());
            Toasts::show(Texts::tr(QStringLiteral("下载失败，请稍后重试")));
        });
}

void AudioPlayer::start()
{
    makePlayer();
    if (m_player->playbackState() == QMediaPlayer::PlayingState)
        m_player->pause();
    else
        m_player->play();
}

void AudioPlayer::seek(double fraction)
{
    // Without a known duration a fraction maps to no position, so seeking waits until the player
    // has reported a duration.
    if (!m_duration)
        return;
    makePlayer();
    m_player->setPosition(AudioAttachment::seekPosition(fraction, *m_duration));
}
