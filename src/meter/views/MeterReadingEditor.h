#pragma once

#include "meter/MeterReading.h"

#include <QDate>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class MeterStore;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

// The panel in which the user records a morning reading or corrects a stored
// one. It shows the change against the previous reading while the user
// types, warns about a second reading of one day, and closes only after the
// store saved the reading.
class MeterReadingEditor : public QWidget
{
    Q_OBJECT

public:
    MeterReadingEditor(MeterStore& store, std::optional<MeterReading> existing, std::function<void()> onClose,
                       QWidget* parent = nullptr);

    const std::optional<MeterReading>& existing() const { return m_existing; }
    // The reading day chosen, a Brussels calendar day.
    QDate day() const;
    bool duplicate() const;
    // The stored reading before the chosen day, other than the edited one.
    std::optional<MeterReading> previous() const;
    QString statusText() const;
    std::optional<QString> error() const { return m_error; }

    void save();
    void cancel();

private:
    QCoro::Task<void> store(MeterReading reading);
    void refresh();
    void finish();

    MeterStore& m_store;
    std::optional<MeterReading> m_existing;
    std::function<void()> m_onClose;
    QString m_initialValueText;
    std::optional<QString> m_error;

    QDateEdit* m_day;
    QLineEdit* m_value;
    QLineEdit* m_note;
    QCheckBox* m_newMeter;
    QLabel* m_status;
    QLabel* m_errorText;
    QPushButton* m_save;
    QWidget* m_progress;
    QWidget* m_form;
};
