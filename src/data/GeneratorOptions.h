#pragma once

#include "Json.h"

#include <QString>
#include <QStringList>

// What "生成安全密码" makes on this device. The classic form (4 letters, 4 digits, 4 symbols) stays until the
// user picks another; the choice is a preference of the device, never part of the shared Setting record.
struct GeneratorOptions
{
    enum class Mode { Classic, Characters, Passphrase };

    static constexpr int kMinLength = 8;
    static constexpr int kMaxLength = 64;
    static constexpr int kMinWords = 4;
    static constexpr int kMaxWords = 10;

    Mode mode = Mode::Classic;
    // Characters mode
    int length = 16;
    bool lower = true;
    bool upper = true;
    bool digits = true;
    bool symbols = true;
    bool noLookAlikes = false;
    // Passphrase mode
    int words = 5;
    QString separator = QStringLiteral("-");
    bool addDigit = false;

    // The separators offered: a stored value outside them is read as the first.
    static const QStringList& separators();

    // Values out of range are brought into it; a stored text that is not an object of this shape gives the
    // defaults, so a damaged preference never stops the generator.
    static GeneratorOptions fromJson(const Json& json);
    Json toJson() const;
    // Lengths and counts clamped, at least one character set on, a known separator.
    GeneratorOptions normalized() const;

    bool operator==(const GeneratorOptions&) const = default;
};
