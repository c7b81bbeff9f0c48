/*
 * Filters text character by character. singleLine and singleLineCursor drop the same set (line
 * feeds, carriage returns, tabs, and Unicode line and paragraph separators), so the cursor count
 * matches the cleaned text.
 */
#include "FieldText.h"

namespace {

bool breaksLine(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QChar::LineSeparator
        || c == QChar::ParagraphSeparator;
}

} // namespace

QString FieldText::singleLine(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    for (QChar c : text) {
        if (!breaksLine(c))
            clean.push_back(c);
    }
    return clean;
}

int FieldText::singleLineCursor(const QString& text, int cursor)
{
    // For example, with text "a\nb" and cursor 3, a and b are counted, giving 2.
    const int end = qBound(0, cursor, int(text.size()));
    int kept = 0;
    for (int i = 0; i < end; ++i) {
        if (!breaksLine(text[i]))
            ++kept;
    }
    return kept;
}

QString FieldText::preview(const QString& text)
{
    qsizetype end = 0;
    // Unlike singleLine, a tab does not end the preview's line.
    const auto endsLine = [](QChar c) {
        return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator;
    };
    while (end < text.size() && end < kPreviewLength && !endsLine(text[end]))
        ++end;
    // A text shorter than the limit and without a line end comes back unchanged, with no ellipsis.
    if (end == text.size())
        return text;
    const bool cut = end == kPreviewLength;
    // Never half of a surrogate pair.
    if (cut && end > 0 && text[end - 1].isHighSurrogate())
        --end;
    return cut ? text.left(end) + QChar(0x2026) : text.left(end);
}

QString FieldText::masked(const QString& password)
{
    return password.isEmpty() ? QString() : QString(kMaskLength, QLatin1Char('*'));
}
