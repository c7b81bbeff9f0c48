#include "GeneratorModel.h"

#include "app/GeneratorPreference.h"
#include "app/Texts.h"
#include "data/PasswordGenerator.h"

GeneratorModel::GeneratorModel(QObject* parent)
    : QObject(parent)
    , m_options(GeneratorPreference::load())
{
    regenerate();
}

void GeneratorModel::change(GeneratorOptions next)
{
    const bool anySet = next.lower || next.upper || next.digits || next.symbols;
    if (!anySet || next.normalized() != next) {
        // Refused or clamped: tell the view so that a switch or field that moved goes back to the model.
        emit optionsChanged();
        if (!anySet)
            return;
        next = next.normalized();
    }
    if (next == m_options)
        return;
    m_options = next;
    emit optionsChanged();
    regenerate();
}

void GeneratorModel::setMode(int mode)
{
    GeneratorOptions next = m_options;
    next.mode = GeneratorOptions::Mode(qBound(0, mode, 2));
    change(next);
}

void GeneratorModel::setLength(int length)
{
    GeneratorOptions next = m_options;
    next.length = length;
    change(next);
}

void GeneratorModel::setLower(bool on)
{
    GeneratorOptions next = m_options;
    next.lower = on;
    change(next);
}

void GeneratorModel::setUpper(bool on)
{
    GeneratorOptions next = m_options;
    next.upper = on;
    change(next);
}

void GeneratorModel::setDigits(bool on)
{
    GeneratorOptions next = m_options;
    next.digits = on;
    change(next);
}

void GeneratorModel::setSymbols(bool on)
{
    GeneratorOptions next = m_options;
    next.symbols = on;
    change(next);
}

void GeneratorModel::setNoLookAlikes(bool on)
{
    GeneratorOptions next = m_options;
    next.noLookAlikes = on;
    change(next);
}

void GeneratorModel::setWords(int words)
{
    GeneratorOptions next = m_options;
    next.words = words;
    change(next);
}

int GeneratorModel::separatorIndex() const
{
    return int(GeneratorOptions::separators().indexOf(m_options.separator));
}

void GeneratorModel::setSeparatorIndex(int index)
{
    const QStringList& all = GeneratorOptions::separators();
    if (index < 0 || index >= all.size())
        return;
    GeneratorOptions next = m_options;
    next.separator = all[index];
    change(next);
}

void GeneratorModel::setAddDigit(bool on)
{
    GeneratorOptions next = m_options;
    next.addDigit = on;
    change(next);
}

QStringList GeneratorModel::separatorNames() const
{
    // In the order of GeneratorOptions::separators().
    return { QStringLiteral("-"), QStringLiteral("_"), QStringLiteral("."), Texts::tr(QStringLiteral("空格")),
             Texts::tr(QStringLiteral("无")) };
}

void GeneratorModel::regenerate()
{
    m_preview = PasswordGenerator::generate(m_options, GeneratorPreference::words());
    emit previewChanged();
}

void GeneratorModel::save()
{
    GeneratorPreference::save(m_options);
}
