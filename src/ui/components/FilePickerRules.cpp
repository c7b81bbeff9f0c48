/*
 * Parses file-picker filters written as "label (patterns)" with one shared regular expression, and
 * formats the size, date and folder texts the picker shows.
 */
#include "FilePickerRules.h"

#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

namespace {

// "label (patterns)" at the end of the text.
const QRegularExpression& bracketed()
{
    // The lazy label and the \s* before the bracket drop the spaces ahead of it, and only the last
    // bracketed group counts: "Images (*.png *.jpg)" gives "Images" and "*.png *.jpg".
    static const QRegularExpression pattern(QStringLiteral(R"(^(.*?)\s*\(([^()]*)\)\s*$)"));
    return pattern;
}

} // namespace

QString FilePickerRules::label(const QString& filter)
{
    const auto match = bracketed().match(filter);
    return match.hasMatch() ? match.captured(1) : filter.trimmed();
}

QStringList FilePickerRules::globs(const QString& filter)
{
    const auto match = bracketed().match(filter);
    const QStringList found
        = match.hasMatch() ? match.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts) : QStringList();
    // Empty brackets, as in "All ()", also fall back to "*".
    return found.isEmpty() ? QStringList { QStringLiteral("*") } : found;
}

QString FilePickerRules::details(qint64 size, const QDateTime& modified)
{
    const QLocale locale;
    return locale.formattedDataSize(size) + QStringLiteral(" · ") + locale.toString(modified, QLocale::ShortFormat);
}

QUrl FilePickerRules::homeFolder()
{
    return QUrl::fromLocalFile(QDir::homePath());
}

QString FilePickerRules::folderText(const QUrl& folder)
{
    return folder.isLocalFile() ? folder.toLocalFile() : folder.toString();
}
