#pragma once

#include "data/Timestamp.h"

#include <QDateTime>
#include <QString>

// The creation time on the entry page: "今天 HH:mm", "昨天 HH:mm", "M月dd日 HH:mm" or "yyyy年M月dd日 HH:mm",
// each pattern looked up through the texts so that a translation can change it.
class EntryDates
{
public:
    static QString format(const Timestamp& time, const QDateTime& now = QDateTime::currentDateTime());
};
