/*
 * Edits a copy of the loaded options one field at a time. Every setter goes through change(),
 * which refuses to clear the last character set, applies normalized(), and regenerates the sample
 * only when the options really moved. The preference is written only by save().
 */
#include "GeneratorModel.h"

#include "app/GeneratorPreference.h"
#include "app/Texts.h"
#include "data/PasswordGenerator.h"

GeneratorModel::GeneratorModel(QObject* parent)
    : QObject(parent)
    , m_options(GeneratorPreference::load())
{
    // A sample exists from the start, before any setter runs.
    regenerate();
}

void GeneratorModel::change(GeneratorOptions next)
{
    const bool anySet = next.lower || next.upper || next.digits || next.symbols;
    // When normalized() alters a field, the view is signalled at once, even if the normalized
    // options then equal the current ones, so a control that moved snaps back.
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
    // An out-of-range mode is bounded to 0..2 before change().
    next.mode = GeneratorOptions::Mode(qBound(0, mode, 2));
    change(next);
}

void GeneratorModel::setLength(int length)
{
    changeField(&GeneratorOptions::length, length);
}

void GeneratorModel::setLower(bool on)
{
    changeField(&GeneratorOptions::lower, on);
}

void GeneratorModel::setUpper(bool on)
{
    changeField(&GeneratorOptions::upper, on);
}

void GeneratorModel::setDigits(bool on)
{
    changeField(&GeneratorOptions::digits, on);
}

void GeneratorModel::setSymbols(bool on)
{
    changeField(&GeneratorOptions::symbols, on);
}

void GeneratorModel::setNoLookAlikes(bool on)
{
    changeField(&GeneratorOptions::noLookAlikes, on);
}

void GeneratorModel::setWords(int words)
{
    changeField(&GeneratorOptions::words, words);
}

int GeneratorModel::separatorIndex() const
{
    // Gives -1 when the current separator is not one of the listed ones.
    return int(GeneratorOptions::separators().indexOf(m_options.separator));
}

void GeneratorModel::setSeparatorIndex(int index)
{
    const QStringList& all = GeneratorOptions::separators();
    // An out-of-range index is ignored without any signal.
    if (index < 0 || index >= all.size())
        return;
    GeneratorOptions next = m_options;
    next.separator = all[index];
    change(next);
}

void GeneratorModel::setAddDigit(bool on)
{
    changeField(&GeneratorOptions::addDigit, on);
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
