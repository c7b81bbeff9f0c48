#pragma once

#include <QString>

class AppState;
struct Setting;

// The server and domain fields of the Setting record as one value: what the "青梧互联" panel starts the
// server with and what its settings section edits. Saving writes the Setting; a running server keeps the port
// and password it was started with until it is closed and opened again.
struct InterconnectConfig
{
    qint64 port = 7780; // as stored; a start with a port outside 0..65535 fails
    QString password;
    int autoCloseMinutes = 15; // 0: never
    QString ddnsProvider = QStringLiteral("aliyun");
    QString ddnsDomain;
    QString ddnsAccessKey;
    QString ddnsAccessSecret;

    static InterconnectConfig fromSetting(const Setting& setting);
    void copyTo(Setting& setting) const;

    // The configuration of the state's Setting; the record's defaults before the first load.
    static InterconnectConfig read(const AppState* state);
    // Copies every field into the state's Setting and stores it; nothing happens before the first load.
    void save(AppState* state) const;

    // All four domain fields are filled in: a start binds the domain to the device's addresses.
    bool bindsDomain() const;

    bool operator==(const InterconnectConfig&) const = default;
};
