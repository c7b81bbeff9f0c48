/*
 * Drives the entry page's attachment menu, chips and manager sheet through the running QML app and
 * a real data folder, and for remote cases through a loopback HTTP server or a TLS device fixture.
 * The slots run in declaration order and build on one another: one vault named Bank gets
 * notes.txt, then audio and other files, which later slots save, replace and delete, so reordering
 * or skipping a slot changes what the next one finds. The helpers match only items that are
 * visible along with every ancestor, so hidden pooled delegates and closed popups are not found.
 */
#include "../net/server/ServerFixture.h"
#include "AppFixture.h"
#include "AttachmentManager.h"
#include "AudioPlayer.h"
#include "FutureWait.h"
#include "LoopbackHttpServer.h"
#include "components/Toasts.h"
#include "net/client/RemoteFiles.h"
#include "net/transport/ApiClient.h"
#include "net/transport/CertificatePins.h"
#include "net/transport/PayloadCipher.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The entry page's attachments menu and chips and the attachment manager sheet, over a real data folder.
class TestAttachmentSheet : public QObject
{
    Q_OBJECT

    // HOME, and with it the Downloads folder that receives copies.
    QTemporaryDir m_home;
    // Folder of files handed to upload(), in place of what a file picker would return.
    QTemporaryDir m_picked;
    std::unique_ptr<AppFixture> m_app;
    // Put into the replica as it is; later checks read its attachments list directly and expect
    // the app's uploads and deletions to show there.
    std::shared_ptr<Vault> m_vault;

    // Searches start at the window's content item, so popups are included as well as the page.
    QQuickItem* window() { return m_app->qml().window()->contentItem(); }
    QObject* popup(const QString& name) { return m_app->qml().find<QObject>(name); }
    // The attachments button exposes its menu through a property, not as a named object.
    QObject* menu() { return first(QStringLiteral("attachmentMenu"))->property("menu").value<QObject*>(); }
    // The sheet's manager object; it exists once the vault page is up, which initTestCase waits
    // for.
    QObject* manager() { return m_app->qml().find<QObject>(QStringLiteral("entryAttachments")); }

    // Depth-first. It stops at any hidden item, so nothing below one counts, and it gathers every
    // match rather than only the first.
    static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found)
    {
        if (!item || !item->isVisible())
            return;
        if (item->objectName() == name)
            found.append(item);
        for (QQuickItem* child : item->childItems())
            collect(child, name, found);
    }
    QList<QQuickItem*> visible(const QString& name, QQuickItem* under = nullptr)
    {
        QList<QQuickItem*> found;
        collect(under ? under : window(), name, found);
        return found;
    }
    QQuickItem* first(const QString& name, QQuickItem* under = nullptr)
    {
        const auto found = visible(name, under);
        return found.isEmpty() ? nullptr : found.first();
    }
    QQuickItem* sheetBody() { return first(QStringLiteral("attachmentBody")); }
    // Rows all share one object name, so a row is told apart by its name property.
    QQuickItem* row(const QString& name)
    {
        for (QQuickItem* r : visible(QStringLiteral("attachmentRow"))) {
            if (r->property("name").toString() == name)
                return r;
        }
        return nullptr;
    }
    QStringList rowNames()
    {
        QList<QQuickItem*> rows = visible(QStringLiteral("attachmentRow"));
        // Sorted by vertical position, so the order is the order on screen, whatever order the
        // tree holds the delegates in.
        std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        QStringList names;
        for (QQuickItem* r : rows)
            names.append(r->property("name").toString());
        return names;
    }
    QStringList chipTexts()
    {
        QStringList texts;
        // Read from modelData, the string each chip was created from.
        for (QQuickItem* chip : visible(QStringLiteral("attachmentChip")))
            texts.append(chip->property("modelData").toString());
        return texts;
    }
    QString stored(const QString& name) const
    {
        // Where the local service keeps an entry's files: uploads/<vault id>/<name> under the data
        // folder.
        return DataLocation::instance().localFolder() + QStringLiteral("/uploads/") + m_vault->id + QLatin1Char('/')
            + name;
    }
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        // Returns a placeholder instead of empty bytes, so a missing file cannot equal an empty
        // expected content.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QString pick(const QString& name, const QByteArray& content)
    {
        const QString path = m_picked.filePath(name);
        QFile::remove(path); // also the pipe of an earlier test
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write(content);
        return path;
    }
    bool upload(const QString& path)
    {
        bool started = false;
        // Calls the manager's invokable. It returns false when the upload does not start, as when
        // another upload is still running.
        QMetaObject::invokeMethod(manager(), "upload", Q_RETURN_ARG(bool, started),
                                  Q_ARG(QUrl, QUrl::fromLocalFile(path)));
        return started;
    }
    void openSheet()
    {
        // The second menu entry opens the sheet; the first is the upload entry, going by the
        // labels checked in menuOpensTheEmptySheet.
        m_app->qml().click(first(QStringLiteral("attachmentMenu")));
        QTRY_VERIFY(menu()->property("opened").toBool());
        m_app->qml().click(first(QStringLiteral("menuItem1")));
        QTRY_VERIFY(popup(QStringLiteral("attachmentSheet"))
                    && popup(QStringLiteral("attachmentSheet"))->property("opened").toBool());
    }
    void closeSheet()
    {
        // The wait ends only once the popup can no longer be found. find also sees hidden objects,
        // so the sheet must be gone, not merely closed.
        QTest::keyClick(m_app->qml().window(), Qt::Key_Escape);
        QTRY_VERIFY(!popup(QStringLiteral("attachmentSheet")));
    }
    // Answers the open confirmation sheet.
    void answer(bool confirm)
    {
        QObject* sheet = popup(QStringLiteral("confirmSheet"));
        QVERIFY(sheet);
        // The buttons are looked up under the sheet's content item, so a button of the same name
        // elsewhere is not clicked.
        m_app->qml().click(first(QString::fromLatin1(confirm ? "sheetConfirm" : "sheetCancel"),
                                 sheet->property("contentItem").value<QQuickItem*>()));
        QTRY_VERIFY(!popup(QStringLiteral("confirmSheet")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Set before the app starts, so the Downloads copies made in saveToDownloadsToasts land in
        // the temporary home, as the next check confirms.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".config"))));
        QVERIFY(AttachmentService::downloadsFolder().startsWith(m_home.path()));
        m_app = std::make_unique<AppFixture>();
        QVERIFY(m_app->start(QSize(1080, 800)));
        m_vault = std::make_shared<Vault>(Vault::create(QStringLiteral("Bank")));
        // Flushed at once, so the vault is stored before the page opens on it.
        m_app->appState()->replica().put(m_vault);
        m_app->appState()->replica().flushPendingWrites();
        // Opens the vault's page without the transition animation.
        m_app->navigation().navigateTo(QStringLiteral("/vault"), { { "id", m_vault->id }, { "animate", false } });
        QTRY_VERIFY(manager());
    }

    // The app goes first, while the temporary home and picked folders still exist.
    void cleanupTestCase() { m_app.reset(); }

    void progressRule_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("text");
        // At 0 % no number shows. At 100 % shownProgress gives -1 and the text is empty, so a
        // number shows only strictly between start and end; 33 of 100 gives 33.
        QTest::newRow("started") << qint64(0) << qint64(100) << 0 << "";
        QTest::newRow("a third") << qint64(33) << qint64(100) << 33 << "正在上传中33%";
        QTest::newRow("last block sent") << qint64(99) << qint64(100) << 99 << "正在上传中99%";
        QTest::newRow("complete") << qint64(100) << qint64(100) << -1 << "";
    }

    void progressRule()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(int, shown);
        QFETCH(QString, text);
        QCOMPARE(AttachmentManager::shownProgress(done, total), shown);
        QCOMPARE(AttachmentManager::progressText(shown), text);
    }

    void menuOpensTheEmptySheet()
    {
        QVERIFY(!first(QStringLiteral("attachmentChips"))); // no attachments, no chip row
        m_app->qml().click(first(QStringLiteral("attachmentMenu")));
        QTRY_VERIFY(menu()->property("opened").toBool());
        QStringList labels;
        for (const char* item : { "menuItem0", "menuItem1" }) {
            auto* label = first(QString::fromLatin1(item))->property("contentItem").value<QQuickItem*>();
            labels.append(label->property("text").toString());
        }
        QCOMPARE(labels, (QStringList { "上传附件", "附件管理" }));
        // Escape closes the menu before openSheet opens it again.
        QTest::keyClick(m_app->qml().window(), Qt::Key_Escape);
        QTRY_VERIFY(!menu()->property("visible").toBool());

        openSheet();
        QCOMPARE(first(QStringLiteral("sheetTitle"))->property("text").toString(), QStringLiteral("附件管理"));
        QVERIFY(first(QStringLiteral("attachmentsEmpty"), sheetBody()));
        QVERIFY(!first(QStringLiteral("sheetButtons"))); // no button row
        QVERIFY(!first(QStringLiteral("uploadProgress")));
        QCOMPARE(first(QStringLiteral("uploadButton"))->property("text").toString(), QStringLiteral("上传"));
        m_app->shoot(QStringLiteral("attachments-empty"));

        // The close icon closes it; so does Escape.
        m_app->qml().click(first(QStringLiteral("attachmentSheetClose")));
        QTRY_VERIFY(!popup(QStringLiteral("attachmentSheet")));
        openSheet();
        closeSheet();
    }

    // The picked file is a pipe that the test fills only after a look at the sheet: the upload is held in the
    // middle, and the layer over the body is up until it ends.
    void uploadShowsTheProgressLayer()
    {
        openSheet();
        const QString fifo = m_picked.filePath(QStringLiteral("notes.txt"));
        // A named pipe: the upload's read blocks until something writes to it, which holds the
        // upload in progress.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(upload(fifo));
        QTRY_VERIFY(first(QStringLiteral("uploadProgress")));
        QVERIFY(!first(QStringLiteral("uploadProgressText"))); // at 0 % only the ring turns
        QVERIFY(!upload(fifo)); // one upload at a time
        m_app->shoot(QStringLiteral("attachments-uploading"));

        // The upload's worker has the pipe open for reading once a writer may open it.
        int fd = -1;
        // With O_NONBLOCK, opening a pipe for writing fails at once while no reader has it open,
        // instead of blocking the test thread; the open is retried until the worker has its end
        // open.
        QVERIFY(QTest::qWaitFor(
            [&] { return (fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK)) >= 0; }));
        const QByteArray content("meeting notes\n");
        QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
        ::close(fd);
        // Closing the only writer ends the reader's input, so the upload completes and the layer
        // goes.
        QTRY_VERIFY(!first(QStringLiteral("uploadProgress")));
        QCOMPARE(m_vault->attachments, QStringList { "notes.txt" });
        QCOMPARE(readFile(stored(QStringLiteral("notes.txt"))), content);
        QTRY_COMPARE(rowNames(), QStringList { "notes.txt" });
        QVERIFY(!first(QStringLiteral("attachmentsEmpty"), sheetBody()));
        // Removed so that later picks in the same folder do not meet the pipe.
        QVERIFY(QFile::remove(fifo));
    }

    // On another device's vault the file goes block by block, each answered slowly here: the layer shows how
    // far it is, and the list takes the name once the last block is through.
    void remoteUploadShowsItsPercentage()
    {
        // Each block confirmed as the device confirms it: an envelope keyed with its address.
        QString address;
        LoopbackHttpServer server([&address](const LoopbackHttpServer::Request&) {
            const QString stored
                = PayloadCipher().encrypt(address, R"({"success":true,"message":"success","data":true})");
            // The 500 ms body delay keeps each block in flight long enough for the percentage
            // checks to see it.
            return LoopbackHttpServer::Response { 200, stored.toLatin1(), {}, 500 };
        });
        // Set after construction because the handler needs the port that listen chose; the handler
        // reads it by reference on each request.
        address = server.address();
        ApiClient api([&server] { return server.address(); }, [] { return QStringLiteral("c0de"); });
        // With 100 here, the 300-byte file below goes as three requests, as checked further down.
        // After 100 of 300 the layer shows 33 %, and after 200 it shows 66 %.
        RemoteFiles files(api, 100);
        auto& service = ServiceRegistry::get<AttachmentService>();
        // Routes the app's service to this client; it is reset to empty afterwards so that later
        // slots upload locally.
        service.setRemoteUpload(
            [&files](const QString& v, const QString& n, const QString& p,
                     const AttachmentService::Progress& progress) { return files.upload(v, n, p, progress); });
        // Switches the app to remote attachments, so the service's remote upload is the one used.
        m_app->setRemoteAttachments(true);
        auto text = [this] {
            QQuickItem* shown = first(QStringLiteral("uploadProgressText"));
            return shown ? shown->property("text").toString() : QString();
        };
        // Counts finished uploads, to know when this one ends, whether it succeeds or fails.
        QSignalSpy finished(manager(), SIGNAL(uploadFinished(bool)));
        QVERIFY(upload(pick(QStringLiteral("remote.bin"), QByteArray(300, 'r'))));
        QTRY_COMPARE(text(), QStringLiteral("正在上传中33%"));
        m_app->shoot(QStringLiteral("attachments-uploading-percent"));
        QTRY_COMPARE(text(), QStringLiteral("正在上传中66%"));
        QTRY_COMPARE(finished.size(), 1);
        // Undone before the checks, because a failing QCOMPARE returns at once and would leave
        // later slots on the remote path.
        m_app->setRemoteAttachments(false);
        service.setRemoteUpload({});
        QCOMPARE(finished[0][0].toBool(), true);
        QVERIFY(!first(QStringLiteral("uploadProgress")));
        // Three blocks, one request each.
        QCOMPARE(server.requests().size(), 3);
        QCOMPARE(m_vault->attachments, (QStringList { "notes.txt", "remote.bin" }));
        QTRY_COMPARE(rowNames(), m_vault->attachments);

        // Gone from this device's list again, for the tests that follow.
        QMetaObject::invokeMethod(manager(), "remove", Q_ARG(QString, QStringLiteral("remote.bin")));
        QTRY_COMPARE(rowNames(), QStringList { "notes.txt" });
    }

    // A transfer that fails takes the layer away and says so.
    void failedUploadIsTold()
    {
        QSignalSpy toasts(Toasts::instance(), &Toasts::shown);
        QSignalSpy finished(manager(), SIGNAL(uploadFinished(bool)));
        // A path in the picked folder that was never written, so the upload starts and then fails
        // when it reads the file.
        QVERIFY(upload(m_picked.filePath(QStringLiteral("gone.txt"))));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toBool(), false);
        QVERIFY(!first(QStringLiteral("uploadProgress")));
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("上传失败，请稍后重试"));
        QCOMPARE(m_vault->attachments, QStringList { "notes.txt" });
    }

    void audioRowsAndOrdinaryRows()
    {
        for (const QString& name : { "song.mp3", "SONG.MP3", "a very long name of a scanned contract, signed.pdf" }) {
            QSignalSpy finished(manager(), SIGNAL(uploadFinished(bool)));
            // Each file's content is its own name, small enough to finish at once.
            QVERIFY(upload(pick(name, name.toUtf8())));
            QTRY_COMPARE(finished.size(), 1);
            QCOMPARE(finished[0][0].toBool(), true);
        }
        // The list keeps upload order. SONG.MP3 is a separate attachment from song.mp3, since the
        // names differ only in case.
        QTRY_COMPARE(rowNames(),
                     (QStringList { "notes.txt", "song.mp3", "SONG.MP3",
                                    "a very long name of a scanned contract, signed.pdf" }));
        // The lower-case name gets the player, labelled without its extension; capitals are an ordinary file.
        QQuickItem* song = row(QStringLiteral("song.mp3"));
        QVERIFY(first(QStringLiteral("audioRow"), song));
        QVERIFY(!first(QStringLiteral("attachmentName"), song));
        QCOMPARE(first(QStringLiteral("audioLabel"), song)->property("text").toString(), QStringLiteral("song"));
        QCOMPARE(first(QStringLiteral("audioTime"), song)->property("text").toString(), QStringLiteral("00:00:00"));
        QVERIFY(first(QStringLiteral("playButton"), song));
        QVERIFY(first(QStringLiteral("seekSlider"), song));
        QQuickItem* capitals = row(QStringLiteral("SONG.MP3"));
        QVERIFY(!first(QStringLiteral("audioRow"), capitals));
        QCOMPARE(first(QStringLiteral("attachmentName"), capitals)->property("text").toString(),
                 QStringLiteral("SONG.MP3"));
        // A long name stays on one line, cut.
        QQuickItem* longName = first(QStringLiteral("attachmentName"),
                                     row(QStringLiteral("a very long name of a scanned contract, signed.pdf")));
        QVERIFY(longName->property("truncated").toBool());
        m_app->shoot(QStringLiteral("attachments-files"));

        // The player reads the stored file.
        QUrl where;
        // In a local vault the location is a file URL of the stored copy.
        QMetaObject::invokeMethod(manager(), "location", Q_RETURN_ARG(QUrl, where),
                                  Q_ARG(QString, QStringLiteral("song.mp3")));
        QCOMPARE(where, QUrl::fromLocalFile(stored(QStringLiteral("song.mp3"))));
    }

    // Without a sound device the player says that nothing can be played, and its row stays as it was.
    void playWithoutASoundDevice()
    {
        // Replaces the audio output check, so the result is the same on machines with and without
        // a sound device; the real check is put back at the end.
        AudioPlayer::setOutputCheck([] { return false; });
        QSignalSpy toasts(Toasts::instance(), &Toasts::shown);
        QQuickItem* song = row(QStringLiteral("song.mp3"));
        QVERIFY(song);
        m_app->qml().click(first(QStringLiteral("playButton"), song));
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("没有可用的声音设备，无法播放"));
        // Lets queued events run, so any change the click scheduled would show before the row is
        // read.
        QCoreApplication::processEvents();
        QCOMPARE(first(QStringLiteral("audioTime"), song)->property("text").toString(), QStringLiteral("00:00:00"));
        QCOMPARE(first(QStringLiteral("seekSlider"), song)->property("value").toReal(), 0.0);
        AudioPlayer::setOutputCheck([] { return !QMediaDevices::audioOutputs().isEmpty(); });
    }

    // A sound file of an https device: the media backend knows nothing of the certificate the user accepted,
    // so the player reads a private copy fetched through the pinned client; without the pin nothing comes.
    void remoteSoundOverHttpsPlaysThroughThePin()
    {
        // A TLS server fixture; its data folder stands for the other device's storage.
        ServerFixture device;
        device.useTls();
        QVERIFY(device.start());
        // Starts with "ID3" and is followed by filler; only a byte-for-byte copy is checked, and
        // nothing is decoded.
        const QByteArray sound = QByteArray("ID3") + QByteArray(5000, '\x5a');
        QVERIFY(QDir().mkpath(device.dataDirectory() + QStringLiteral("/uploads/v1")));
        QFile stored(device.dataDirectory() + QStringLiteral("/uploads/v1/song.mp3"));
        QVERIFY(stored.open(QIODevice::WriteOnly));
        stored.write(sound);
        stored.close();

        const QString address = device.base(QStringLiteral("127.0.0.1"));
        ApiClient api([address] { return address; }, [&device] { return device.code(); });
        RemoteFiles files(api);
        const QString data = m_home.filePath(QStringLiteral("remote-data"));
        // A service and manager of their own, outside the app; this data folder is where the
        // private copy is expected below.
        AttachmentService service([data] { return data; }, [] { return true; });
        service.setRemoteUrl([&api](const QStringList& s) { return api.url(s).toString(QUrl::FullyEncoded); });
        service.setRemoteFetch([&files](const QString& l, const QString& t) { return files.download(QUrl(l), t); });
        AttachmentManager manager(service);
        manager.setVaultId(QStringLiteral("v1"));
        AudioPlayer player;
        player.setAttachments(&manager);
        player.setName(QStringLiteral("song.mp3"));
        // The location is the device's https URL, so playing it needs a fetch.
        player.setSource(manager.location(QStringLiteral("song.mp3")));
        QCOMPARE(player.source().scheme(), QStringLiteral("https"));
        AudioPlayer::setOutputCheck([] { return true; });
        // The key under which this host and port are pinned, presented and later forgotten.
        const QString origin = CertificatePins::originOf(QUrl(address));

        QSignalSpy toasts(Toasts::instance(), &Toasts::shown);
        // The first try has no pin: the fetch fails, a toast says so and no media source is set,
        // yet the certificate the device presented is recorded for the origin.
        player.toggle();
        // Up to 15 s for the refused connection and its toast.
        QTRY_COMPARE_WITH_TIMEOUT(toasts.size(), 1, 15000);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("下载失败，请稍后重试"));
        QVERIFY(player.mediaSource().isEmpty());
        QCOMPARE(CertificatePins::shared().presented(origin), device.identity->fingerprint);

        // Pinning exactly the fingerprint that was presented lets the second try through.
        CertificatePins::shared().pin(origin, device.identity->fingerprint);
        QSignalSpy given(&player, &AudioPlayer::mediaSourceSet);
        player.toggle();
        QVERIFY(given.wait(15000));
        const QUrl media = player.mediaSource();
        QVERIFY(media.isLocalFile());
        QVERIFY(media.toLocalFile().startsWith(data + QLatin1Char('/')));
        // The local copy's URL does not carry the device's access code.
        QVERIFY(!media.toString().contains(device.code()));
        QCOMPARE(readFile(media.toLocalFile()), sound);
        // Neither group nor others may read the copy.
        QCOMPARE(QFileInfo(media.toLocalFile()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());

        // Fetched once: playing again uses the same copy.
        player.toggle();
        player.toggle();
        QCOMPARE(player.mediaSource(), media);
        // The pin is removed and the output check restored, so later slots see the defaults.
        CertificatePins::shared().forget(origin);
        AudioPlayer::setOutputCheck([] { return !QMediaDevices::audioOutputs().isEmpty(); });
    }

    void saveToDownloadsToasts()
    {
        QSignalSpy toasts(Toasts::instance(), &Toasts::shown);
        // The row's save button copies the stored file into Downloads.
        m_app->qml().click(first(QStringLiteral("saveAttachment"), row(QStringLiteral("notes.txt"))));
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("已保存到下载文件夹"));
        // A second save under the same name gets a numbered name, notes_1.txt, instead of
        // overwriting the first copy.
        m_app->qml().click(first(QStringLiteral("saveAttachment"), row(QStringLiteral("notes.txt"))));
        QTRY_COMPARE(toasts.size(), 2);
        const QDir downloads(AttachmentService::downloadsFolder());
        QCOMPARE(downloads.entryList(QDir::Files, QDir::Name), (QStringList { "notes.txt", "notes_1.txt" }));
        QCOMPARE(readFile(downloads.filePath(QStringLiteral("notes_1.txt"))), QByteArray("meeting notes\n"));

        // A taken name with two dots has no free name.
        QSignalSpy finished(manager(), SIGNAL(uploadFinished(bool)));
        QVERIFY(upload(pick(QStringLiteral("a.tar.gz"), "archive")));
        QTRY_COMPARE(finished.size(), 1);
        // A file of the same name is placed in Downloads first, so the save below meets a taken
        // name.
        QVERIFY(
            QFile::copy(m_picked.filePath(QStringLiteral("a.tar.gz")), downloads.filePath(QStringLiteral("a.tar.gz"))));
        QTRY_VERIFY(row(QStringLiteral("a.tar.gz")));
        m_app->qml().click(first(QStringLiteral("saveAttachment"), row(QStringLiteral("a.tar.gz"))));
        QTRY_COMPARE(toasts.size(), 3);
        // The save is refused with the general failure toast.
        QCOMPARE(toasts[2][0].toString(), QStringLiteral("下载失败，请稍后重试"));
    }

    void replaceAsksFirst_data()
    {
        // Cancel runs first, so the confirming row replaces content the cancelled row left in
        // place.
        QTest::addColumn<bool>("confirm");
        QTest::newRow("取消") << false;
        QTest::newRow("确定") << true;
    }

    void replaceAsksFirst()
    {
        QFETCH(bool, confirm);
        const QStringList before = m_vault->attachments;
        const QByteArray old = readFile(stored(QStringLiteral("notes.txt")));
        // Random content, so the upload differs from whatever the stored file already holds.
        const QByteArray content = "notes, version " + QByteArray::number(QRandomGenerator::global()->generate());
        QSignalSpy finished(manager(), SIGNAL(uploadFinished(bool)));
        QVERIFY(upload(pick(QStringLiteral("notes.txt"), content)));
        QTRY_VERIFY(popup(QStringLiteral("confirmSheet"))
                    && popup(QStringLiteral("confirmSheet"))->property("opened").toBool());
        QCOMPARE(first(QStringLiteral("confirmMessage"))->property("text").toString(),
                 QStringLiteral("已存在名为notes.txt的附件，是否进行替换?"));
        answer(confirm);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toBool(), confirm);
        if (!confirm) {
            QCOMPARE(m_vault->attachments, before);
            QCOMPARE(readFile(stored(QStringLiteral("notes.txt"))), old);
            return;
        }
        // Replacing moves the name to the end of the list, as a new upload would be placed.
        QStringList expected = before;
        expected.removeAll(QStringLiteral("notes.txt"));
        expected.append(QStringLiteral("notes.txt"));
        QCOMPARE(m_vault->attachments, expected);
        QCOMPARE(readFile(stored(QStringLiteral("notes.txt"))), content);
        QTRY_COMPARE(rowNames(), expected);
    }

    void swipeDeleteAsksFirst()
    {
        // The capitalised name, so that the lower-case song.mp3 stays and the check below shows
        // that deletion goes by exact case.
        const QString name = QStringLiteral("SONG.MP3");
        QVERIFY(QFileInfo::exists(stored(name)));
        // Cancel first, which leaves the attachment, then confirm on the same row.
        for (bool confirm : { false, true }) {
            QQuickItem* target = row(name);
            QVERIFY(target);
            // Opens the swipe actions as a swipe would, without simulating the drag.
            QMetaObject::invokeMethod(target, "reveal");
            QTRY_VERIFY(target->property("revealed").toBool());
            m_app->qml().settle(); // the slide ends
            m_app->qml().click(first(QStringLiteral("swipeAction0"), target));
            QTRY_VERIFY(popup(QStringLiteral("confirmSheet"))
                        && popup(QStringLiteral("confirmSheet"))->property("opened").toBool());
            QCOMPARE(first(QStringLiteral("confirmMessage"))->property("text").toString(),
                     QStringLiteral("确认删除此附件？"));
            QVERIFY(popup(QStringLiteral("confirmSheet"))->property("danger").toBool());
            if (!confirm)
                m_app->shoot(QStringLiteral("attachments-delete"));
            answer(confirm);
            // The answer acts at once on the vault's list; the file and the row go later, hence
            // the waits after the loop.
            QCOMPARE(m_vault->attachments.contains(name), !confirm);
        }
        QTRY_VERIFY(!QFileInfo::exists(stored(name)));
        QTRY_VERIFY(!rowNames().contains(name));
        QVERIFY(QFileInfo::exists(stored(QStringLiteral("song.mp3"))));
        // Stored, not only in memory.
        m_app->appState()->replica().flushPendingWrites();
        // Read straight from the database, past the replica; the attachments field, as JSON text,
        // must not contain the name.
        const Json record
            = m_app->database()
                  .execute(DbAction::Get, QStringLiteral("vault"), QStringLiteral("t"), Json(toStdString(m_vault->id)))
                  .data;
        QVERIFY(!QString::fromStdString(record["attachments"].dump()).contains(name));
    }

    // Besides the swipe, the row's delete button and its right-click menu ask first and delete.
    void buttonAndMenuDeleteAskFirst_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("name");
        QTest::newRow("the delete button") << "button"
                                           << "a.tar.gz";
        QTest::newRow("the right-click menu") << "menu"
                                              << "a very long name of a scanned contract, signed.pdf";
    }

    void buttonAndMenuDeleteAskFirst()
    {
        QFETCH(QString, way);
        QFETCH(QString, name);
        QVERIFY(QFileInfo::exists(stored(name)));
        for (bool confirm : { false, true }) {
            QQuickItem* target = row(name);
            QVERIFY(target);
            if (way == QLatin1String("button")) {
                m_app->qml().click(first(QStringLiteral("deleteAttachment"), target));
            } else {
                m_app->qml().click(first(QStringLiteral("attachmentContextArea"), target), Qt::RightButton);
                // The sheet's own menu: the list pane under it has another of that name.
                QTRY_VERIFY(first(QStringLiteral("contextItem1")));
                if (!confirm)
                    m_app->shoot(QStringLiteral("attachments-context-menu"));
                // The second entry of the sheet's menu is the delete action, read from its model
                // data.
                QCOMPARE(first(QStringLiteral("contextItem1"))->property("modelData").toMap().value("label").toString(),
                         QStringLiteral("删除"));
                m_app->qml().click(first(QStringLiteral("contextItem1")));
            }
            QTRY_VERIFY(popup(QStringLiteral("confirmSheet"))
                        && popup(QStringLiteral("confirmSheet"))->property("opened").toBool());
            QCOMPARE(first(QStringLiteral("confirmMessage"))->property("text").toString(),
                     QStringLiteral("确认删除此附件？"));
            QVERIFY(popup(QStringLiteral("confirmSheet"))->property("danger").toBool());
            answer(confirm);
            QCOMPARE(m_vault->attachments.contains(name), !confirm);
        }
        QTRY_VERIFY(!QFileInfo::exists(stored(name)));
        QTRY_VERIFY(!rowNames().contains(name));
    }

    void chipsFollowTheList()
    {
        // The chips sit on the entry page, so the sheet is closed to reach them.
        closeSheet();
        // The chips list the vault's attachments in the same order.
        QTRY_COMPARE(chipTexts(), m_vault->attachments);
        m_app->shoot(QStringLiteral("entry-attachment-chips"));

        // Tab reaches the chips, which show the focus ring.
        QQuickItem* chip = visible(QStringLiteral("attachmentChip")).first();
        // Focus given with the Tab reason is what makes visualFocus true, without tabbing through
        // the whole page.
        chip->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(chip->property("visualFocus").toBool());
        m_app->shoot(QStringLiteral("entry-attachment-chip-focus"));

        // A change from elsewhere (another pane, another device) reaches the chips at once.
        auto vault = m_app->appState()->replica().find<Vault>(m_vault->id);
        // Changed on a copy taken from the replica and put back, as another pane or a sync would
        // do it, not through the manager.
        vault->attachments.removeAll(QStringLiteral("song.mp3"));
        m_app->appState()->replica().put(vault);
        QTRY_COMPARE(chipTexts(), vault->attachments);
    }

    // Deleting an entry takes its folder of files with it.
    void deletingTheEntryRemovesItsFolder()
    {
        // The folder holding notes.txt, which is this vault's uploads folder.
        const QString folder = QFileInfo(stored(QStringLiteral("notes.txt"))).path();
        QVERIFY(QFileInfo::exists(folder));
        // Deletes through the app state; the returned future fails with an exception text on
        // error, which failureOf reads.
        auto deleted = m_app->appState()->deleteVault(m_app->appState()->replica().find<Vault>(m_vault->id));
        QVERIFY(waitFor(deleted));
        QCOMPARE(failureOf(deleted), QString());
        QVERIFY(!QFileInfo::exists(folder));
        // Only the vault's folder goes; the database in the same data folder stays.
        QVERIFY(QFileInfo::exists(DataLocation::instance().localFolder() + QStringLiteral("/zava.db")));
    }
};

QTEST_MAIN(TestAttachmentSheet)
#include "TestAttachmentSheet.moc"
