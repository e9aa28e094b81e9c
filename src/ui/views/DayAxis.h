#pragma once

#include <QCategoryAxis>
#include <QDate>
#include <QString>

class QFont;

// The date axis of a chart whose x values count days: a day's start lies
// at its Julian day number less `origin`. Marks the starts of days, of
// months or of years on the Brussels calendar, at the finest step whose
// labels fit the plot's width; ChartSurface marks it anew whenever the plot
// area moves, so a mark that names a month always stands on its first day.
class DayAxis : public QCategoryAxis
{
    Q_OBJECT

public:
    // How the marks of each kind of step read.
    struct Formats
    {
        QString days = QStringLiteral("d. MMM");
        QString months = QStringLiteral("MMM yyyy");
        QString years = QStringLiteral("yyyy");
    };

    DayAxis(double low, double high, const Formats& formats, qint64 origin = 0, QObject* parent = nullptr);
    DayAxis(double low, double high) : DayAxis(low, high, Formats()) {}

    double valueOf(QDate day) const { return double(day.toJulianDay() - m_origin); }
    QDate dayOf(double value) const;

    // Marks anew for a plot `width` px wide, before its edges make room for
    // the outer labels, each label taking its text in `font` and `room` px
    // beside it; nothing changes where the marks stay the same.
    void mark(double width, const QFont& font, double room);

private:
    Formats m_formats;
    qint64 m_origin;
};
