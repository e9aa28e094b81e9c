#pragma once

#include "meter/YearComparison.h"

#include <QColor>
#include <QDate>
#include <QHash>
#include <QList>
#include <QScrollArea>
#include <functional>
#include <optional>

class FeedStore;
class MeterStore;
class QChartView;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QGroupBox;
class QTimer;
class QLabel;
class QVBoxLayout;
class ChartTools;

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
    // Whole kWh, grouped; "—" when absent.
    static QString number(std::optional<double> value);

private:
    void refresh();
    void makeChart(const QString& title);
    void drawChart(const QList<int>& years);
    void fillTable(const QList<YearMonthValue>& values, const QList<int>& years);
    QGridLayout* addBlock();
    void fillColumns(QGridLayout* grid, qsizetype years);
    static void place(QGridLayout* grid, QLabel* label, int row, int column, const QString& name, bool bold);

    static constexpr qsizetype yearsPerTurn = 24;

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
    QWidget* m_grid = nullptr;
    QVBoxLayout* m_tableColumn;
    QHBoxLayout* m_blocks = nullptr;
    QTimer* m_tableSlices = nullptr;
    QHash<std::pair<int, int>, YearMonthValue> m_tableValues;
    QList<int> m_tableYears;
    qsizetype m_tableBuilt = 0;
    QList<int> m_chartYears;
    bool m_chartPending = false;
};
