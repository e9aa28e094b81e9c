#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// What assistive technology is told about a chart: its axes with their
// ranges, one data series per drawn series (absent values left out), and a
// summary that says how many values are missing, so a gap is never read as 0.
struct ChartDescription
{
    struct Axis
    {
        QString title;
        double lower = 0;
        double upper = 1;
    };

    struct Point
    {
        double x = 0; // seconds since 1970
        double y = 0;
    };

    struct Series
    {
        QString name;
        QList<Point> points;
    };

    QString title;
    QString summary;
    Axis xAxis; // "Datum", seconds since 1970
    Axis yAxis; // titled with the unit
    QString unit;
    QList<Series> series;

    // "5. März 2026": day, month name and year in German, on the Brussels
    // calendar whatever the machine's zone.
    static QString describeDate(double secondsSince1970);
    // 0 to 3 fraction digits in German and the unit: "12,5 kWh".
    QString describeValue(double value) const;

    // The whole description as one text for QWidget::setAccessibleDescription.
    QString text() const;
};

// The numbers a chart draws, in drawing order; every shown day or period
// enters, also those without a value.
struct EnergyChartAccessibility
{
    struct Point
    {
        QDateTime date;
        std::optional<double> value;
    };

    struct Series
    {
        QString name;
        QList<Point> points;
    };

    QString title;
    QString unit;
    QList<Series> series;

    ChartDescription makeChartDescriptor() const;
};
