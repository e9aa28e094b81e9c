#pragma once

#include "feeds/SourceState.h"
#include "reports/EnergyReport.h"

#include <QByteArray>
#include <QDateTime>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QUuid>
#include <optional>
#include <qcoro/qcorotask.h>

class BackupStore;
class FeedStore;
class LocalData;
class MeterStore;
class ReportStore;
class QComboBox;
class QDateEdit;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

// The page "Auswertungen": turns the current daily rows into a frozen
// evaluation over a day range, shows it, saves and reopens it, exports it as
// CSV, JSON or HTML, and carries the local backup controls. What is shown
// and exported is the evaluation as generated; later refreshes and form
// changes touch it only when it is generated again. Outcomes appear in one
// message line; the page shows no alerts.
class EvaluationsPage : public QScrollArea
{
    Q_OBJECT

public:
    // The rows and states of feeds, the saved evaluations, the meter readings
    // they carry, and the local backups of the feeds' data folder.
    EvaluationsPage(FeedStore& feeds, ReportStore& reports, MeterStore& meter, BackupStore& backups,
                    QWidget* parent = nullptr);

    // "PV Haus: online · 1. Mai 2024, 10:00 · Geladen"; a feed that never
    // delivered data reads "keine Daten" in place of "online".
    static QString statusLine(const SourceState& state);
    // Abbreviated date with short time in Brussels.
    static QString timeText(const QDateTime& instant);

    const std::optional<EnergyReport>& report() const { return m_report; }
    const QString& message() const { return m_message; }
    const QDateTime& from() const { return m_from; }
    const QDateTime& through() const { return m_through; }
    bool busy() const { return m_busy; }

private:
    void buildForm(QVBoxLayout* column, QWidget* body);
    void buildBackupRow(QVBoxLayout* column, QWidget* body);
    void generate();
    void wholeRange();
    void pickSaved(int index);
    void fillSavedPicker();
    QCoro::Task<void> saveShown();
    void prepareExport();
    QCoro::Task<void> exportBackup();
    void openSaveDialog(QByteArray bytes, const QString& format, const QString& filename);
    void writeExport(const QString& path);
    void showReport();
    void updateControls();
    void setMessage(const QString& message);
    void setBusy(bool busy);

    FeedStore& m_feeds;
    ReportStore& m_reports;
    MeterStore& m_meter;
    BackupStore& m_backups;
    LocalData& m_data;

    QDateTime m_from;
    QDateTime m_through;
    std::optional<EnergyReport> m_report;
    std::optional<QUuid> m_selected;
    QByteArray m_document;
    QString m_message;
    bool m_busy = false;
    bool m_fillingPicker = false;

    QLineEdit* m_title;
    QDateEdit* m_fromEdit;
    QDateEdit* m_throughEdit;
    QComboBox* m_resolution;
    QPushButton* m_generate;
    QLabel* m_rangeError;
    QComboBox* m_savedPicker;
    QLabel* m_storeError;
    QWidget* m_placeholder;
    QWidget* m_reportSection;
    QLabel* m_heading;
    QLabel* m_summary;
    QTableWidget* m_table;
    QPushButton* m_save;
    QComboBox* m_format;
    QLabel* m_totals;
    QWidget* m_sources;
    QVBoxLayout* m_sourceLines;
    QLabel* m_messageLabel;
    QLabel* m_backupMessage;
    QPushButton* m_backupNow;
    QPushButton* m_backupExport;
    QPointer<QFileDialog> m_dialog;
};
