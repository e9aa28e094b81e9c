#pragma once

#include "forecast/FusionForecast.h"

#include <QColor>
#include <QWidget>
#include <optional>

class QChartView;
class QVBoxLayout;

// The summary of one forecast day: header, progress and strip, five model
// tiles, the comparison chart, the band and the formula. Redrawn when the day
// or a chart setting changes.
class FusionSummaryContent : public QWidget
{
    Q_OBJECT

public:
    struct Point
    {
        FusionForecast::Comparison model = FusionForecast::Comparison::fusion;
        double value = 0;
        int segment = 0; // values without a gap between them share one
        bool operator==(const Point&) const = default;
    };

    FusionSummaryContent(const FusionForecast& feed, const QString& date, QWidget* parent = nullptr);

    void setDay(const FusionForecast& feed, const QString& date);

    // German digits with exact halves to even; "—" when absent.
    static QString number(std::optional<double> value, int digits);
    // The model's colour; the measured value takes the text colour.
    static QColor color(FusionForecast::Comparison model);
    static QList<Point> points(const FusionForecast::Summary& summary);
    static QString formula(const FusionForecast::Summary& summary, const FusionForecast::Model& model);
    static QString status(const FusionForecast::Summary& summary);
    // "3. Mai 2026" (long) or "3. Mai 2026" with the short month; the key
    // itself when it is no day.
    static QString dayText(const QString& key, bool longMonth);
    // Where the forecast marker's left edge stands in a strip `width` wide.
    static double markerLeft(double width, double fusion, double maximum);

private:
    void rebuild();
    QWidget* comparisonChart(const FusionForecast::Summary& summary, QWidget* parent);

    FusionForecast m_feed;
    QString m_date;
    QVBoxLayout* m_column;
    QWidget* m_body = nullptr;
};
