#pragma once

#include "economics/HistoricalCOCITER.h"

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

// The supplier's monthly tariff-card archive, one year at a time:
// collapsible and read-only.
class HistoricalCOCITERView : public QWidget
{
    Q_OBJECT

public:
    static inline const QStringList years = {QStringLiteral("2021"), QStringLiteral("2022"),
                                             QStringLiteral("2023"), QStringLiteral("2024"),
                                             QStringLiteral("2025"), QStringLiteral("2026")};

    // Needs the archive as a value (the store's `historical()` when present);
    // the host builds a new view when the archive changes. No callback.
    explicit HistoricalCOCITERView(HistoricalCOCITER history, QWidget* parent = nullptr);

    const QString& year() const { return m_year; }
    void setYear(const QString& year);

private:
    void showYear();

    const HistoricalCOCITER m_history;
    QString m_year = QStringLiteral("2026");
    QLabel* m_missing = nullptr;
    QWidget* m_cards = nullptr;
    QVBoxLayout* m_content = nullptr;
    // Whether the archive has been opened: only then are the cards made.
    bool m_opened = false;
};
