#pragma once

#include "app/Page.h"

#include <QScrollArea>
#include <functional>

// The page "Hilfe & Einrichtung": the daily routine, the recommended order of
// setting up, notes on charts and backups and the keyboard shortcuts, with
// buttons that lead to the pages named.
class QuickHelpPage : public QScrollArea
{
    Q_OBJECT

public:
    // select opens a page; meterEntry opens the meter page with today's entry.
    QuickHelpPage(std::function<void(Page)> select, std::function<void()> meterEntry,
                  QWidget* parent = nullptr);
};
