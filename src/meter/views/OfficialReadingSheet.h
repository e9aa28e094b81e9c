#pragma once

#include "meter/MeterReading.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class BillingStore;
class MeterStore;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

// The panel that makes today's daily reading the official one: it ends the
// current billing period and starts a new one. The user ticks three
// statements and answers a final question; the panel refuses a second start
// on one day and warns when the last official reading is recent.
class OfficialReadingSheet : public QWidget
{
    Q_OBJECT

public:
    // `day` is the day to confirm, taken once: today in Brussels unless given.
    OfficialReadingSheet(MeterStore& meter, BillingStore& billing, std::function<void()> onClose,
                         QWidget* parent = nullptr, std::optional<QString> day = std::nullopt);

    const QString& day() const { return m_day; }
    // The stored daily reading of `day`.
    std::optional<MeterReading> reading() const;
    // A start on `day` or later exists.
    bool duplicate() const;
    // Days from the last start to `day`; none without any start.
    std::optional<qint64> daysSinceLastStart() const;
    bool finalQuestionShown() const { return m_finalConfirmation; }
    const std::optional<QString>& error() const { return m_error; }

private:
    void refresh();
    void readingMayHaveChanged();
    void openFinalQuestion();
    void confirm();
    QCoro::Task<void> write(QList<MeterReading> readings, double expectedValue);
    void finish();

    MeterStore& m_meter;
    BillingStore& m_billing;
    std::function<void()> m_onClose;
    QString m_day;
    bool m_finalConfirmation = false;
    std::optional<double> m_expectedValue;
    std::optional<QString> m_error;
    std::optional<double> m_shownValue;

    QWidget* m_content;
    QLabel* m_readingText;
    QLabel* m_missing;
    QLabel* m_duplicate;
    QLabel* m_previousPeriod;
    QLabel* m_recent;
    QCheckBox* m_checkedOfficial;
    QCheckBox* m_checkedValue;
    QCheckBox* m_checkedPeriod;
    QLabel* m_errorText;
    QPushButton* m_review;
    QGroupBox* m_final;
    QLabel* m_finalText;
    QPushButton* m_yes;
    QWidget* m_progress;
};
