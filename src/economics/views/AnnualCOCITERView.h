#pragma once

#include "economics/AnnualCOCITER.h"

#include <QGroupBox>
#include <QString>

// The annual contract model: its assumption, the contract periods with
// their assigned cards, and its sources. Read-only.
class AnnualCOCITERView : public QGroupBox
{
    Q_OBJECT

public:
    // Needs the model as a value (the store's `annual()` when present); the
    // host builds a new view when the model changes. No callback.
    explicit AnnualCOCITERView(AnnualCOCITER history, QWidget* parent = nullptr);

    // The period's last day from its exclusive end, in the shared calendar;
    // the end as stored when it is no day key.
    static QString lastDay(const QString& end);

private:
    const AnnualCOCITER m_history;
};
