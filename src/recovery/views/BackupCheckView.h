#pragma once

#include "platform/SerialExecutor.h"
#include "recovery/BackupInspection.h"

#include <QPointer>
#include <QScrollArea>
#include <optional>
#include <qcoro/qcorotask.h>

class QFileDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QVBoxLayout;
class QWidget;

// The page "Sicherung prüfen": inspects any exported JSON backup and shows
// what it holds. It only reads; everything it shows goes with the page.
class BackupCheckView : public QScrollArea
{
    Q_OBJECT

public:
    // Larger files are refused: the file and its decoded contents are held
    // in memory during the check.
    static constexpr qint64 maximumBytes = 100000000;

    explicit BackupCheckView(QWidget* parent = nullptr);

    bool busy() const { return m_busy; }
    const std::optional<BackupInspection>& inspection() const { return m_inspection; }
    const QString& message() const { return m_message; }

    // Checks the file off the GUI thread; the previous result is cleared first.
    QCoro::Task<void> check(QString file);

signals:
    void checked();

private:
    void choose();
    void refresh();

    SerialExecutor m_worker;
    bool m_busy = false;
    std::optional<BackupInspection> m_inspection;
    QString m_message;

    QPushButton* m_choose;
    QProgressBar* m_progress;
    QLabel* m_messageLabel;
    QWidget* m_result;
    QLabel* m_summary;
    QTableWidget* m_table;
    QWidget* m_warnings;
    QVBoxLayout* m_warningLines;
    QPointer<QFileDialog> m_dialog;
};
