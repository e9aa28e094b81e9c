#pragma once

#include "meter/YearComparison.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QScrollArea>
#include <functional>
#include <optional>

class FeedStore;
class MeterStore;
class QChartView;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QVBoxLayout;
class ChartTools;
class YearComparisonTable;

// The page "Jahresvergleich": every year as its own line or bar group over
// the twelve months for one metric, and the table of month values with the
// sums of complete months. Reads the stores; writes only its two settings.
class YearComparisonPage : public QScrollArea
{
    Q_OBJECT

public:
    // The Brussels day to count up to; yesterday by default, so today never counts.
    using LastDay = std::function<QDate()>;

    static inline const QString metricKey = QStringLiteral("yearComparison.metric");
    static inline const QString partialKey = QStringLiteral("yearComparison.partial");

    // The studio plant's commissioning day, when one is known.
    using StudioCommissioned = std::function<std::optional<QString>()>;

    YearComparisonPage(FeedStore& feeds, MeterStore& meter, StudioCommissioned studioCommissioned,
                       QWidget* parent = nullptr, LastDay lastDay = {});

    // The stored metric, or PV Haus for anything else.
    YearComparisonMetric shownMetric() const;
    bool showPartial() const;

    // A chart point: a complete month, or an incomplete one while partial months show.
    struct Point
    {
        int year = 0;
        int month = 0;
        double value = 0;
        bool complete = false;
    };
    const QList<Point>& points() const { return m_points; }
    QChartView* chart() const { return m_chart; }

    // The year colours, reused from the first after eight.
    static QColor yearColor(qsizetype index);

private:
    void refresh();
    void makeChart(const QString& title);
    void drawChart(const QList<int>& years);

    FeedStore& m_feeds;
    MeterStore& m_meter;
    StudioCommissioned m_studioCommissioned;
    LastDay m_lastDay;
    QList<Point> m_points;

    QComboBox* m_metricPicker;
    QCheckBox* m_partialToggle;
    QLabel* m_empty;
    QWidget* m_results;
    QVBoxLayout* m_resultsColumn;
    QChartView* m_chart = nullptr;
    ChartTools* m_tools = nullptr;
    QLabel* m_saldoCaption;
    QGroupBox* m_table;
    YearComparisonTable* m_grid;
    QList<int> m_chartYears;
    bool m_chartPending = false;
};
