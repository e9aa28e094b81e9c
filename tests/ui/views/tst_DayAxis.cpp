#include "support/ChartTexts.h"
#include "support/TestRegistry.h"
#include "ui/views/ChartSurface.h"
#include "ui/views/DayAxis.h"

#include <QChartView>
#include <QLineSeries>
#include <QTest>
#include <QValueAxis>

namespace {

// A line over a reading on the first of every month from `first` to `last`
// (or every day, for spans under two months), on a date axis of Julian days
// padded as the meter chart pads it.
void draw(QChartView& view, QDate first, QDate last)
{
    QChart* chart = view.chart();
    ChartSurface::clear(chart);
    auto* line = new QLineSeries;
    const bool daily = first.daysTo(last) < 60;
    for (QDate day = first; day <= last; day = daily ? day.addDays(1) : day.addMonths(1))
        line->append(double(day.toJulianDay()), double(day.month()));
    chart->addSeries(line);
    const double low = double(first.toJulianDay());
    const double high = double(last.toJulianDay());
    const double pad = std::max(0.5, (high - low) * 0.02);
    ChartSurface::attachAxes(chart, new DayAxis(low - pad, high + pad), new QValueAxis);
}

DayAxis* axisOf(const QChartView& view)
{
    return qobject_cast<DayAxis*>(view.chart()->axes(Qt::Horizontal).value(0));
}

// The step between the axis's marks as the labels name them ("2 Monate",
// "7 Tage", "1 Jahr"), or what keeps them from being a calendar step: a
// mark off the day its label names, a step that changes along the axis.
QString step(DayAxis* axis)
{
    const QStringList labels = axis->categoriesLabels();
    QList<QDate> days;
    for (const QString& label : labels) {
        const std::optional<QDate> named = namedDay(label, axis->dayOf(axis->endValue(label)));
        if (!named)
            return QStringLiteral("„%1“ names no day").arg(label);
        if (axis->endValue(label) != axis->valueOf(*named))
            return QStringLiteral("„%1“ stands on %2")
                .arg(label, axis->dayOf(axis->endValue(label)).toString());
        days << *named;
    }
    if (days.size() < 2)
        return QStringLiteral("%1 marks").arg(days.size());
    QStringList steps;
    for (qsizetype i = 1; i < days.size(); ++i) {
        const QDate a = days[i - 1];
        const QDate b = days[i];
        const int months = (b.year() - a.year()) * 12 + b.month() - a.month();
        if (a.day() == 1 && b.day() == 1 && months % 12 == 0 && a.month() == 1)
            steps << QStringLiteral("%1 Jahr").arg(months / 12);
        else if (a.day() == 1 && b.day() == 1)
            steps << QStringLiteral("%1 Monat").arg(months);
        else
            steps << QStringLiteral("%1 Tag").arg(a.daysTo(b));
    }
    steps.removeDuplicates();
    return steps.join(QStringLiteral(", "));
}

} // namespace

class DayAxisTest : public QObject
{
    Q_OBJECT

private slots:
    // Marks stand on the first day of their months, or of their years, a
    // whole number of months apart, as many as fit the width; a short span
    // marks days. The labels fit their room whole and lie inside the chart.
    void marksStandOnCalendarStartsAndFitTheWidth_data()
    {
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("step");
        const QDate january(2026, 1, 1);
        const QDate october(2026, 10, 25);
        QTest::newRow("a year at 1400 px") << january << october << 1400 << "1 Monat";
        QTest::newRow("a year at 700 px") << january << october << 700 << "2 Monat";
        QTest::newRow("a year at 500 px") << january << october << 500 << "3 Monat";
        QTest::newRow("a year at 300 px") << january << october << 300 << "6 Monat";
        QTest::newRow("a year at 200 px") << january << october << 200 << "1 marks";
        QTest::newRow("from mid-March at 700 px") << QDate(2026, 3, 14) << october << 700 << "2 Monat";
        QTest::newRow("twelve years at 1000 px")
            << QDate(2014, 12, 18) << QDate(2026, 12, 1) << 1000 << "1 Jahr";
        QTest::newRow("twelve years at 500 px")
            << QDate(2014, 12, 18) << QDate(2026, 12, 1) << 500 << "2 Jahr";
        QTest::newRow("ten days at 1000 px") << QDate(2026, 3, 1) << QDate(2026, 3, 10) << 1000 << "1 Tag";
        QTest::newRow("six weeks at 600 px") << QDate(2026, 3, 1) << QDate(2026, 4, 11) << 600 << "7 Tag";
    }
    void marksStandOnCalendarStartsAndFitTheWidth()
    {
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        QFETCH(int, width);
        QFETCH(QString, step);
        QChartView view;
        ChartSurface::prepare(&view);
        draw(view, first, last);
        const QFont own = axisOf(view)->labelsFont();
        view.resize(width, 260);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(::step(axisOf(view)), step);
        DayAxis* axis = axisOf(view);
        QCOMPARE(axis->labelsAngle(), 0);
        QCOMPARE(axis->labelsFont(), own);
        QTRY_COMPARE((cutTexts(&view) + textsOutside(&view)).join("; "), QString());
        for (const QString& label : axis->categoriesLabels())
            QVERIFY2(drawnTexts(&view).contains(label), qPrintable(label));
    }

    // A chart narrowed marks fewer months, and widened again as many as
    // before; drawn anew over a narrow chart, the new axis fits too.
    void marksFollowTheWidth()
    {
        QChartView view;
        ChartSurface::prepare(&view);
        draw(view, QDate(2026, 1, 1), QDate(2026, 12, 1));
        view.resize(1400, 260);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(step(axisOf(view)), QStringLiteral("1 Monat"));
        view.resize(500, 260);
        QTRY_COMPARE(step(axisOf(view)), QStringLiteral("3 Monat"));
        QTRY_COMPARE((cutTexts(&view) + textsOutside(&view)).join("; "), QString());
        view.resize(1400, 260);
        QTRY_COMPARE(step(axisOf(view)), QStringLiteral("1 Monat"));
        view.resize(500, 260);
        draw(view, QDate(2026, 1, 1), QDate(2026, 12, 1));
        QTRY_COMPARE(step(axisOf(view)), QStringLiteral("3 Monat"));
        QTRY_COMPARE((cutTexts(&view) + textsOutside(&view)).join("; "), QString());
    }
};

ENLUMO_TEST(DayAxisTest)
#include "tst_DayAxis.moc"
