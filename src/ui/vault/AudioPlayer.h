#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class AttachmentManager;
class QAudioOutput;
class QMediaPlayer;

// The inline player of an attached sound file. The media player is made on the first play only, so a list
// of sound files costs nothing until one is played.
class AudioPlayer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    // The attachment the source belongs to: through its manager the player reads a file of an https device
    // (see AttachmentManager::playable) instead of handing its address to the media backend.
    Q_PROPERTY(AttachmentManager* attachments READ attachments WRITE setAttachments NOTIFY attachmentChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY attachmentChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    // Position as a fraction of the duration, from 0 to 1 (0 while the duration is unknown).
    Q_PROPERTY(double fraction READ fraction NOTIFY timeChanged)
    // The time left once the position is known, else the duration once known, else "00:00:00".
    Q_PROPERTY(QString timeText READ timeText NOTIFY timeChanged)

public:
    explicit AudioPlayer(QObject* parent = nullptr);
    ~AudioPlayer() override;

    const QUrl& source() const { return m_source; }
    void setSource(const QUrl& source);
    AttachmentManager* attachments() const { return m_attachments; }
    void setAttachments(AttachmentManager* attachments);
    const QString& name() const { return m_name; }
    void setName(const QString& name);
    // What the media backend was given; empty until the first play.
    QUrl mediaSource() const;
    bool playing() const { return m_playing; }
    double fraction() const;
    QString timeText() const;

    // Starts or pauses playback. Without a sound device nothing starts: a toast says so and the row stays as
    // it was (the media backend would otherwise run through the file at once and show its end).
    Q_INVOKABLE void toggle();

    // Whether the machine has a device to play on; the system's answer unless a test says otherwise.
    using OutputCheck = std::function<bool()>;
    static void setOutputCheck(OutputCheck check);
    // Seeks to that fraction of the duration, in whole milliseconds.
    Q_INVOKABLE void seek(double fraction);

signals:
    void sourceChanged();
    void attachmentChanged();
    // The media backend has been given its source (mediaSource()).
    void mediaSourceSet();
    void playingChanged();
    void timeChanged();

private:
    void makePlayer();
    void start();

    QUrl m_source;
    AttachmentManager* m_attachments = nullptr;
    QString m_name;
    // The private copy of a file of an https device, once fetched for the current source.
    QUrl m_copy;
    bool m_fetching = false;
    bool m_playing = false;
    std::optional<qint64> m_duration;
    std::optional<qint64> m_position;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
};
