#pragma once

#include <QPointer>
#include <functional>
#include <qcoro/qcorotask.h>

class InsightsStore;
class LiveStore;
class QLabel;
class QPushButton;
class QString;
class QWidget;

// The dashboard's header and its layout editor, for the page to wire up.
namespace DashboardEditor {

// The title with the date, "Anpassen" and "Aktualisieren".
struct Header
{
    QWidget* row;
    QLabel* date;
    QPushButton* customize;
    QPushButton* refresh;
};
Header header(const QString& date, QWidget* parent);

// The header's refresh: live, then feeds, then insights. Runs on after the
// page is gone; only a page that still exists hears the end.
QCoro::Task<void> refreshSteps(QPointer<QObject> page, QPointer<LiveStore> live,
                               std::function<QCoro::Task<void>()> feeds, QPointer<InsightsStore> insights,
                               std::function<void(bool)> done);

// "Dashboard anpassen": the order, visibility and column count of the cards.
// Each change goes to the insights store at once; "Layout speichern" saves
// it and then calls `saved`.
QWidget* panel(InsightsStore& insights, const std::function<void()>& saved, QWidget* parent);

} // namespace DashboardEditor
