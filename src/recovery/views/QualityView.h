#pragma once

#include "platform/SerialExecutor.h"
#include "recovery/QualityFinding.h"

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <qcoro/qcorotask.h>

class EmptyState;
class FeedStore;
class MeterStore;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The page "Datenprüfung": the quality check over the feed rows and the meter
// readings, newest first, limited to the last 90 days or not, exported as
// CSV. Its only lasting effect is the chosen minimum deviation.
class QualityView : public QScrollArea
{
    Q_OBJECT

public:
    static inline const QString deviationKey = QStringLiteral("quality.minimumDeviation");
    static constexpr double deviationChoices[] = {10, 20, 30, 50, 100};

    QualityView(FeedStore& feeds, MeterStore& meter, QWidget* parent = nullptr);

    // The minimum deviation in force: the stored one, else 30.
    double deviation() const;
    // The last computed findings, unfiltered.
    const QList<QualityFinding>& findings() const { return m_findings; }
    // The findings shown and exported.
    QList<QualityFinding> visible() const;
    const QString& message() const { return m_message; }

    // Runs the check on copies of the rows and readings off the GUI thread;
    // only the newest run's result is kept.
    QCoro::Task<void> prepare();

signals:
    void findingsChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void recompute();
    void showRows(const QList<QualityFinding>& shown);
    void refresh();
    void exportVisible();
    QWidget* row(const QualityFinding& finding, QWidget* parent);

    FeedStore& m_feeds;
    MeterStore& m_meter;
    SerialExecutor m_worker;
    quint64 m_runs = 0;
    bool m_appeared = false;
    QList<QualityFinding> m_findings;
    QString m_message;

    QCheckBox* m_recent;
    QComboBox* m_deviation;
    QPushButton* m_export;
    QLabel* m_headline;
    QLabel* m_loadError;
    QLabel* m_noData;
    QWidget* m_list;
    QVBoxLayout* m_rows;
    EmptyState* m_empty;
    QLabel* m_messageLabel;
    QPointer<QFileDialog> m_dialog;
};
