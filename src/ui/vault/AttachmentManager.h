#pragma once

#include "AppStateLink.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <memory>

class AttachmentService;

// The attached files of one entry as the entry page, its chips and the attachment manager sheet use them:
// upload with its progress and the replace question, removal, opening, saving a copy to Downloads. Every
// change of the list is written into the entry record at once, also when the sheet or the page that started
// it is gone by the time a transfer ends.
class AttachmentManager : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(QString vaultId READ vaultId WRITE setVaultId NOTIFY vaultIdChanged)
    // The entry's attachment names, in the record's order.
    Q_PROPERTY(QStringList names READ names NOTIFY namesChanged)
    // The running upload's percentage, or -1 while none runs.
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)

public:
    explicit AttachmentManager(QObject* parent = nullptr);
    AttachmentManager(AttachmentService& service, QObject* parent = nullptr);

    AppState* appState() const { return m_state; }
    void setAppState(AppState* state);
    const QString& vaultId() const { return m_vaultId; }
    void setVaultId(const QString& id);
    QStringList names() const;
    int progress() const { return m_progress; }
    QString progressText() const { return progressText(m_progress); }

    // What the progress display shows for a report of `done` of `total`: -1 (none) once the transfer is
    // complete, else `done`.
    static int shownProgress(qint64 done, qint64 total);
    // "正在上传中N%" above 0; nothing while the transfer has not moved yet or none runs.
    static QString progressText(int progress);
    // The question before a picked file replaces the attachment of the same name.
    static QString replaceQuestion(const QString& name);

    // Uploads the picked local file. False when nothing was started: another upload runs, the entry is
    // unknown, or the file is not a local one. A name already attached is replaced only after
    // replaceRequested() was answered with answerReplace(true).
    Q_INVOKABLE bool upload(const QUrl& pickedFile);
    Q_INVOKABLE void answerReplace(bool replace);
    // Takes the name out of the entry's list, then deletes the stored file.
    Q_INVOKABLE void remove(const QString& name);
    // Opens the attachment with the program the system associates with it.
    Q_INVOKABLE void open(const QString& name) const;
    // Copies it into the Downloads folder under a free name and tells the user the outcome in a toast.
    Q_INVOKABLE void saveToDownloads(const QString& name) const;
    // Where a player reads it from: a local file or the other device's address.
    Q_INVOKABLE QUrl location(const QString& name) const;
    // What the media backend plays: location(), except that over https it is a private copy fetched through
    // the pinned client, since the backend knows nothing of the certificate the user accepted and would
    // refuse the device's own.
    QFuture<QUrl> playable(const QString& name) const;

    Q_INVOKABLE static bool isAudio(const QString& name);
    Q_INVOKABLE static QString audioLabel(const QString& name);

signals:
    void appStateChanged();
    void vaultIdChanged();
    void namesChanged();
    void progressChanged();
    // The picked file has the name of an attachment already there; answer with answerReplace().
    void replaceRequested(const QString& name, const QString& question);
    // An upload ended: with the new names, or `ok` false when it failed or was declined.
    void uploadFinished(bool ok);

private:
    void setProgress(int progress);
    // Applies `change` to the entry's names in the record the Replica holds now and stores it.
    void changeNames(const std::function<void(QStringList&)>& change);

    AttachmentService& m_service;
    AppStateLink m_state;
    QString m_vaultId;
    int m_progress = -1;
    bool m_uploading = false;
    std::shared_ptr<QPromise<bool>> m_replaceAnswer;
};
