#pragma once

#include "forecast/FusionForecast.h"

#include <QWidget>
#include <optional>

class ChartTools;
class FusionSummaryContent;
class QComboBox;

// One day of the forecast document at a glance, with the day picker. The
// picked day is kept across new documents while the panel lives and is used
// whenever the shown document lists it.
class FusionSummaryPanel : public QWidget
{
    Q_OBJECT

public:
    explicit FusionSummaryPanel(const FusionForecast& feed, QWidget* parent = nullptr);

    void setFeed(const FusionForecast& feed);
    const std::optional<QString>& selectedDay() const { return m_selectedDay; }
    // The effective day: the picked one while the document lists it, else
    // the document's current day.
    QString date() const;

private:
    void pick(int index);
    void present();

    FusionForecast m_feed;
    std::optional<QString> m_selectedDay;
    QComboBox* m_picker;
    FusionSummaryContent* m_content;
    ChartTools* m_tools;
};
