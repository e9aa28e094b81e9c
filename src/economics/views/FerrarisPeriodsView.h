#pragma once

#include "economics/PVFerraris.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QVBoxLayout;

// The collapsible, read-only list of the completed official reading periods
// of the last successful valuation, closed at first.
class FerrarisPeriodsView : public QWidget
{
    Q_OBJECT

public:
    explicit FerrarisPeriodsView(QWidget* parent = nullptr);

    const QList<PVFerrarisPeriod>& periods() const { return m_periods; }
    void setPeriods(const QList<PVFerrarisPeriod>& periods);

    // "offen" when absent, else one fraction digit in German.
    static QString number(std::optional<double> value);

private:
    void rebuild();

    QList<PVFerrarisPeriod> m_periods;
    QWidget* m_list;
    QVBoxLayout* m_column;
};
