#include "AuthCodeHolder.h"

#include <qt6keychain/keychain.h>

AuthCodeHolder::AuthCodeHolder(QString service, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
{
}

void AuthCodeHolder::setCode(const QString& code)
{
    m_code = code;
}

void AuthCodeHolder::loadStored()
{
    auto* job = new QKeychain::ReadPasswordJob(m_service, this);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->setKey(QString::fromLatin1(kCredentialName));
    connect(job, &QKeychain::Job::finished, this, [this, job] {
        const bool found = job->error() == QKeychain::NoError;
        if (found)
            m_code = job->textData();
        m_loadFinished = true;
        emit loaded(found);
    });
    job->start();
}

void AuthCodeHolder::store(const QString& code)
{
    m_code = code;
    auto* job = new QKeychain::WritePasswordJob(m_service, this);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->setKey(QString::fromLatin1(kCredentialName));
    job->setTextData(code);
    connect(job, &QKeychain::Job::finished, this,
            [this, job] { emit stored(job->error() == QKeychain::NoError, job->errorString()); });
    job->start();
}
