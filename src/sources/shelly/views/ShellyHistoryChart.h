#pragma once

#include "sources/shelly/ShellySample.h"

#include <QFrame>
#include <QList>
#include <QString>

class ChartTools;
class QChartView;
class QLabel;

// One channel's measured power over the chosen window: lines broken at
// measuring gaps, or bars per minute, with the zero rule, inside the shared
// chart tools. Follows the application-wide chart settings while it lives.
// Without any power value it is only a short note.
class ShellyHistoryChart : public QFrame
{
    Q_OBJECT

public:
    // samples in time order; title "<device name> · <channel>".
    ShellyHistoryChart(QList<ShellySample> samples, const QString& title, QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    // Draws another window in place, keeping the chart tools' state. False
    // (and nothing changed) when the chart is the note or the new window
    // has no power values: then a new chart must replace this one.
    bool update(QList<ShellySample> samples);

    // Absent for a window without power values.
    QChartView* chartView() const { return m_view; }
    const QString& subtitle() const { return m_subtitle; }

    static constexpr int chartHeight = 230;
    // Line charts of up to this many points mark every vertex.
    static constexpr qsizetype maxDottedPoints = 99;

private:
    void rebuild();

    QList<ShellySample> m_samples;
    QString m_title;
    QString m_subtitle;
    QChartView* m_view = nullptr;
    QLabel* m_subtitleLabel = nullptr;
    ChartTools* m_tools = nullptr;
};
