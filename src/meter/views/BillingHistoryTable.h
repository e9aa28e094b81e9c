#pragma once

#include "meter/BillingPeriodSummary.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QTableWidget;
class QTableWidgetItem;

// Every billing period, newest first, with its difference, buffer and status.
// Choosing a row asks the page to show that period above.
class BillingHistoryTable : public QWidget
{
    Q_OBJECT

public:
    explicit BillingHistoryTable(QWidget* parent = nullptr);

    // Rows as given; the row whose start day is `selected` is highlighted.
    void setPeriods(const QList<BillingPeriodSummary>& periods, const std::optional<QString>& selected);

    QTableWidget* table() const { return m_table; }

    // 30 points per period and 48 for the header and the sideways bar.
    static int heightFor(qsizetype periods);
    // "—" in the secondary colour when absent; otherwise green where the value
    // favours the household, red where it does not.
    static QTableWidgetItem* signedCell(std::optional<double> value, bool positiveIsBuffer,
                                        const QColor& secondary);

signals:
    void periodChosen(const QString& startDay);

private:
    void select(const std::optional<QString>& selected);

    QTableWidget* m_table;
    QList<BillingPeriodSummary> m_periods;
};
