/*
 * Holds the auth code in memory and reads or writes it through two asynchronous callbacks, which
 * by default are jobs against the system keychain. loadStored starts the read, then sets
 * m_loadFinished and emits loaded whether or not anything was found. whenLoaded and afterLoad both
 * wait on that signal and act at once when the read has already finished. The callbacks capture a
 * QPointer, so a holder destroyed before the store answers is left untouched.
 */
#include "AuthCodeHolder.h"

#include <QPointer>
#include <qt6keychain/keychain.h>

AuthCodeHolder::AuthCodeHolder(QString service, QObject* parent)
    : AuthCodeHolder(keychain(service), parent)
{
}

AuthCodeHolder::AuthCodeHolder(Credentials credentials, QObject* parent)
    : QObject(parent)
    , m_credentials(std::move(credentials))
{
}

AuthCodeHolder::Credentials AuthCodeHolder::keychain(const QString& service)
{
    Credentials credentials;
    credentials.read = [service](const QString& name, std::function<void(std::optional<QString>)> done) {
        auto* job = new QKeychain::ReadPasswordJob(service);
        // There is no plaintext fallback; any job error, including a missing entry, reaches done
        // as nullopt.
        job->setInsecureFallback(false);
        // The job deletes itself after finished has been delivered.
        job->setAutoDelete(true);
        job->setKey(name);
        QObject::connect(job, &QKeychain::Job::finished, [job, done = std::move(done)] {
            done(job->error() == QKeychain::NoError ? std::optional(job->textData()) : std::nullopt);
        });
        job->start();
    };
    credentials.write
        = [service](const QString& name, const QString& text, std::function<void(bool, const QString&)> done) {
              auto* job = new QKeychain::WritePasswordJob(service);
              job->setInsecureFallback(false);
              job->setAutoDelete(true);
              job->setKey(name);
              job->setTextData(text);
              QObject::connect(job, &QKeychain::Job::finished, [job, done = std::move(done)] {
                  done(job->error() == QKeychain::NoError, job->errorString());
              });
              job->start();
          };
    return credentials;
}

void AuthCodeHolder::setCode(const QString& code)
{
    m_code = code;
}

void AuthCodeHolder::loadStored()
{
    // Set before the read begins, so whenLoaded does not start a second read while this one is
    // pending.
    m_loadStarted = true;
    m_credentials.read(QString::fromLatin1(kCredentialName), [self = QPointer(this)](std::optional<QString> text) {
        if (!self)
            return;
        // When nothing is found, the current code, such as one given to setCode, is kept.
        if (text)
            self->m_code = *text;
        self->m_loadFinished = true;
        emit self->loaded(text.has_value());
    });
}

void AuthCodeHolder::whenLoaded(QObject* context, std::function<void()> then)
{
    if (m_loadFinished) {
        then();
        return;
    }
    // Single-shot: then runs at most once and is dropped if context is destroyed first.
    connect(
        this, &AuthCodeHolder::loaded, context, [then = std::move(then)] { then(); }, Qt::SingleShotConnection);
    // A read is started only if none has been, so waiting callers never start a second one.
    if (!m_loadStarted)
        loadStored();
}

void AuthCodeHolder::store(const QString& code)
{
    // The in-memory code changes at once, before the store reports.
    m_code = code;
    m_credentials.write(QString::fromLatin1(kCredentialName), code,
                        [self = QPointer(this)](bool ok, const QString& error) {
                            if (self)
                                emit self->stored(ok, error);
                        });
}

StoreCall::LiveChannel AuthCodeHolder::afterLoad(StoreCall::LiveChannel channel)
{
    return [this, channel](StoreCall::LiveHandlers handlers) -> std::unique_ptr<QObject> {
        // Checked when the channel is opened, not when afterLoad is called.
        if (m_loadFinished)
            return channel(std::move(handlers));
        // Owns the channel once it has started; dropping it before then means it never starts.
        auto holder = std::make_unique<QObject>();
        QObject::connect(
            this, &AuthCodeHolder::loaded, holder.get(),
            [holder = holder.get(), channel, handlers] {
                // The started channel, if any, is reparented to the holder so that destroying the
                // returned object stops it.
                if (std::unique_ptr<QObject> started = channel(handlers))
                    started.release()->setParent(holder);
            },
            Qt::SingleShotConnection);
        return holder;
    };
}
