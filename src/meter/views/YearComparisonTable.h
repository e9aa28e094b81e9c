#pragma once

#include "meter/YearComparison.h"

#include <QList>
#include <QTableView>
#include <optional>

class QAbstractButton;

// The month values of the year comparison as a table: a row per month and
// one of the sums of complete months, a column per year. It is as tall as
// its rows, so the page scrolls it, and scrolls sideways by itself when the
// years are wider than the page.
class YearComparisonTable : public QTableView
{
    Q_OBJECT

public:
    explicit YearComparisonTable(QWidget* parent = nullptr);

    // The first entry of values for each year and month fills its cell.
    void setValues(const QList<YearMonthValue>& values, const QList<int>& years);

    // Whole kWh, grouped; "—" when absent.
    static QString number(std::optional<double> value);

    static inline const QString cornerText = QStringLiteral("Monat");
    static inline const QString totalsText = QStringLiteral("Vollständige Monate");

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void measure();
    void fit();

    QAbstractButton* m_corner = nullptr;
};
