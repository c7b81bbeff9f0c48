#pragma once

#include "data/GeneratorOptions.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The generator sheet: this device's options as they are being changed, and a sample password by them.
// Nothing is stored until save(); the sheet's "取消" leaves the preference as it was.
class GeneratorModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // 0 classic, 1 characters, 2 passphrase
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY optionsChanged)
    Q_PROPERTY(int length READ length WRITE setLength NOTIFY optionsChanged)
    Q_PROPERTY(bool lower READ lower WRITE setLower NOTIFY optionsChanged)
    Q_PROPERTY(bool upper READ upper WRITE setUpper NOTIFY optionsChanged)
    Q_PROPERTY(bool digits READ digits WRITE setDigits NOTIFY optionsChanged)
    Q_PROPERTY(bool symbols READ symbols WRITE setSymbols NOTIFY optionsChanged)
    Q_PROPERTY(bool noLookAlikes READ noLookAlikes WRITE setNoLookAlikes NOTIFY optionsChanged)
    Q_PROPERTY(int words READ words WRITE setWords NOTIFY optionsChanged)
    Q_PROPERTY(int separatorIndex READ separatorIndex WRITE setSeparatorIndex NOTIFY optionsChanged)
    Q_PROPERTY(bool addDigit READ addDigit WRITE setAddDigit NOTIFY optionsChanged)
    Q_PROPERTY(QStringList separatorNames READ separatorNames CONSTANT)
    Q_PROPERTY(int minLength READ minLength CONSTANT)
    Q_PROPERTY(int maxLength READ maxLength CONSTANT)
    Q_PROPERTY(int minWords READ minWords CONSTANT)
    Q_PROPERTY(int maxWords READ maxWords CONSTANT)
    Q_PROPERTY(QString preview READ preview NOTIFY previewChanged)

public:
    explicit GeneratorModel(QObject* parent = nullptr);

    int mode() const { return int(m_options.mode); }
    void setMode(int mode);
    int length() const { return m_options.length; }
    void setLength(int length);
    bool lower() const { return m_options.lower; }
    void setLower(bool on);
    bool upper() const { return m_options.upper; }
    void setUpper(bool on);
    bool digits() const { return m_options.digits; }
    void setDigits(bool on);
    bool symbols() const { return m_options.symbols; }
    void setSymbols(bool on);
    bool noLookAlikes() const { return m_options.noLookAlikes; }
    void setNoLookAlikes(bool on);
    int words() const { return m_options.words; }
    void setWords(int words);
    int separatorIndex() const;
    void setSeparatorIndex(int index);
    bool addDigit() const { return m_options.addDigit; }
    void setAddDigit(bool on);
    QStringList separatorNames() const;
    int minLength() const { return GeneratorOptions::kMinLength; }
    int maxLength() const { return GeneratorOptions::kMaxLength; }
    int minWords() const { return GeneratorOptions::kMinWords; }
    int maxWords() const { return GeneratorOptions::kMaxWords; }
    const QString& preview() const { return m_preview; }

    const GeneratorOptions& options() const { return m_options; }

    // A new sample by the current options.
    Q_INVOKABLE void regenerate();
    // Keeps the options as this device's choice.
    Q_INVOKABLE void save();

signals:
    void optionsChanged();
    void previewChanged();

private:
    // Applies a change; the last chosen character set cannot be turned off (the control snaps back).
    void change(GeneratorOptions next);
    // One field of the options changed, the rest kept.
    template<typename T> void changeField(T GeneratorOptions::*field, T value)
    {
        GeneratorOptions next = m_options;
        next.*field = value;
        change(next);
    }

    GeneratorOptions m_options;
    QString m_preview;
};
