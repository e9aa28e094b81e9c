#include "PVDays.h"

#include "core/Dates.h"

namespace PVDays {

QString key(QDate day)
{
    int year = 0, month = 0, dayOfMonth = 0;
    day.getDate(&year, &month, &dayOfMonth);
    if (!day.isValid() || year < 1 || year > 9999)
        return Dates::key(day);
    QString key(10, Qt::Uninitialized);
    QChar* text = key.data();
    const auto digit = [](int value) { return QChar(char16_t(u'0' + value)); };
    text[0] = digit(year / 1000);
    text[1] = digit(year / 100 % 10);
    text[2] = digit(year / 10 % 10);
    text[3] = digit(year % 10);
    text[4] = QLatin1Char('-');
    text[5] = digit(month / 10);
    text[6] = digit(month % 10);
    text[7] = QLatin1Char('-');
    text[8] = digit(dayOfMonth / 10);
    text[9] = digit(dayOfMonth % 10);
    return key;
}

Rows::Rows(const QList<EnergyRow>& rows)
{
    m_byDay.reserve(rows.size());
    for (const EnergyRow& row : rows) {
        const qint64 day = row.date.toJulianDay();
        if (!m_byDay.contains(day))
            m_byDay.insert(day, &row);
    }
}

} // namespace PVDays
