#include "support/ChartTexts.h"
#include "support/TestRegistry.h"
#include "ui/views/ChartSurface.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChartView>
#include <QLineSeries>
#include <QTest>
#include <QValueAxis>

namespace {

const QStringList costs{QStringLiteral("Energie"), QStringLiteral("Netz"), QStringLiteral("Steuern"),
                        QStringLiteral("Fixkosten")};

QStringList days()
{
    QStringList labels;
    for (int day = 13; day <= 19; ++day)
        labels << QStringLiteral("%1. Dez.").arg(day);
    return labels;
}

// A chart of one value per label, its labels on a bar category axis or on
// the values of a category axis, as the pages draw them.
void draw(QChartView& view, const QStringList& labels, bool onValues)
{
    QChart* chart = view.chart();
    ChartSurface::clear(chart);
    QAbstractAxis* x = nullptr;
    if (onValues) {
        auto* line = new QLineSeries;
        for (qsizetype i = 0; i < labels.size(); ++i)
            line->append(double(i), double(i));
        chart->addSeries(line);
        auto* axis = new QCategoryAxis;
        axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        axis->setStartValue(-0.5);
        for (qsizetype i = 0; i < labels.size(); ++i)
            axis->append(labels[i], double(i));
        axis->setRange(-0.5, double(labels.size()) - 0.5);
        x = axis;
    } else {
        auto* set = new QBarSet(QStringLiteral("Wert"));
        for (qsizetype i = 0; i < labels.size(); ++i)
            set->append(double(i));
        auto* bars = new QBarSeries;
        bars->append(set);
        chart->addSeries(bars);
        auto* axis = new QBarCategoryAxis;
        axis->append(labels);
        x = axis;
    }
    ChartSurface::attachAxes(chart, x, new QValueAxis);
}

// A line whose first and last points stand on the plot's edges, each
// marked with a label on its value.
void drawToTheEdges(QChartView& view, const QStringList& labels)
{
    QChart* chart = view.chart();
    ChartSurface::clear(chart);
    auto* line = new QLineSeries;
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(0);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        line->append(double(i), 1);
        axis->append(labels[i], double(i));
    }
    axis->setRange(0, double(labels.size()) - 1);
    chart->addSeries(line);
    auto* y = new QValueAxis;
    y->setTitleText(QStringLiteral("kWh"));
    ChartSurface::attachAxes(chart, axis, y);
}

} // namespace

class ChartSurfaceTest : public QObject
{
    Q_OBJECT

private slots:
    // A category label that does not fit its room is drawn whole, in
    // smaller type or upright, and goes back to its own type and angle when
    // the chart widens again.
    void categoryLabelsStayWhole_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<bool>("onValues");
        QTest::addColumn<int>("narrow");
        QTest::newRow("cost parts on bars") << costs << false << 293;
        QTest::newRow("days on their marks") << days() << true << 293;
        QTest::newRow("days on bars") << days() << false << 360;
    }
    void categoryLabelsStayWhole()
    {
        QFETCH(QStringList, labels);
        QFETCH(bool, onValues);
        QFETCH(int, narrow);
        QChartView view;
        ChartSurface::prepare(&view);
        draw(view, labels, onValues);
        const QFont own = view.chart()->axes(Qt::Horizontal).first()->labelsFont();
        view.resize(1200, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QAbstractAxis* x = view.chart()->axes(Qt::Horizontal).first();
        QTRY_COMPARE(cutTexts(&view), QStringList());
        QCOMPARE(x->labelsAngle(), 0);
        QCOMPARE(x->labelsFont(), own);

        view.resize(narrow, 300);
        QTRY_COMPARE(cutTexts(&view), QStringList());
        for (const QString& label : labels)
            QVERIFY2(drawnTexts(&view).contains(label), qPrintable(label));
        QVERIFY(x->labelsAngle() != 0 || x->labelsFont().pointSizeF() < own.pointSizeF());

        view.resize(1200, 300);
        QTRY_COMPARE(x->labelsAngle(), 0);
        QCOMPARE(x->labelsFont(), own);

        // Drawn anew over the narrow chart: the new axis is fitted too.
        view.resize(narrow, 300);
        draw(view, labels, onValues);
        QTRY_COMPARE(cutTexts(&view), QStringList());
    }

    // The labels of marks on the plot's edges lie whole inside the chart,
    // lying or standing upright; a chart's own wider margin stays.
    void edgeLabelsLieInsideTheChart_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("ownRight");
        const QStringList months{QStringLiteral("Jan. 2026"), QStringLiteral("Mai 2026"),
                                 QStringLiteral("Sept. 2026"), QStringLiteral("Dez. 2026")};
        QTest::newRow("months, wide") << months << 1200 << 4;
        QTest::newRow("months, narrow") << months << 300 << 4;
        QTest::newRow("days, upright") << days() << 260 << 4;
        QTest::newRow("own margin wider than needed") << QStringList{"0:00", "12:00"} << 600 << 40;
    }
    void edgeLabelsLieInsideTheChart()
    {
        QFETCH(QStringList, labels);
        QFETCH(int, width);
        QFETCH(int, ownRight);
        QChartView view;
        ChartSurface::prepare(&view);
        view.chart()->setMargins(QMargins(4, 4, ownRight, 4));
        drawToTheEdges(view, labels);
        view.resize(width, 260);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE((cutTexts(&view) + textsOutside(&view)).join("; "), QString());
        for (const QString& label : labels)
            QVERIFY2(drawnTexts(&view).contains(label), qPrintable(label));
        QVERIFY(view.chart()->margins().right() >= ownRight);
        // Drawn anew, the chart keeps no margin its new labels do not need.
        drawToTheEdges(view, {QStringLiteral("1"), QStringLiteral("2")});
        QTRY_COMPARE(view.chart()->margins().right(), ownRight);
    }
};

ENLUMO_TEST(ChartSurfaceTest)
#include "tst_ChartSurface.moc"
