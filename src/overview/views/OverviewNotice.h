#pragma once

#include <QFrame>

// The note on period rules, missing values and partial figures that stands
// above the overview's charts and the data table.
class OverviewNotice : public QFrame
{
public:
    static const QString text;

    explicit OverviewNotice(QWidget* parent = nullptr);
};
