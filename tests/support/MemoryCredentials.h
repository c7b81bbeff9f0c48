#pragma once

#include "app/AuthCodeHolder.h"

#include <QMap>
#include <QTimer>
#include <memory>

// A credential store in memory, in place of the system's (which needs a D-Bus session and a keyring). Reads
// answer after `readDelayMs`, as the real store answers some time after it is asked.
class MemoryCredentials
{
public:
    QMap<QString, QString> values;
    int readDelayMs = 0;
    int reads = 0;

    static AuthCodeHolder::Credentials of(const std::shared_ptr<MemoryCredentials>& store)
    {
        AuthCodeHolder::Credentials credentials;
        credentials.read = [store](const QString& name, std::function<void(std::optional<QString>)> done) {
            ++store->reads;
            QTimer::singleShot(store->readDelayMs, [store, name, done = std::move(done)] {
                done(store->values.contains(name) ? std::optional(store->values.value(name)) : std::nullopt);
            });
        };
        credentials.write
            = [store](const QString& name, const QString& text, std::function<void(bool, const QString&)> done) {
                  store->values.insert(name, text);
                  QTimer::singleShot(0, [done = std::move(done)] { done(true, QString()); });
              };
        return credentials;
    }
};
