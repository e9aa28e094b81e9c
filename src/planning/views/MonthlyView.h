#pragma once

#include "planning/MonthlySummary.h"
#include "planning/PlanningStore.h"

#include <QByteArray>
#include <QDate>
#include <QPointer>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFileDialog;
class QPushButton;
class QVBoxLayout;

// The section "Monatsberichte": the stored reports, the automatic summary
// switch, making or remaking the report of a picked month, and the export of
// any report as HTML, PDF or JSON. Outcomes show in the planning message.
class MonthlyView : public QWidget
{
    Q_OBJECT

public:
    MonthlyView(PlanningStore& store, PlanningStore::ReportSources sources, QWidget* parent = nullptr);

    // The file of one report in a format of the picker: the PDF, one element
    // of "monthly-reports.json", or the HTML page for any other name. Throws
    // MeterError when the PDF cannot be made.
    static QByteArray exportBytes(const MonthlySummary& report, const QString& format);

    // What the last export offered (tests).
    const QByteArray& data() const { return m_data; }
    const QString& name() const { return m_name; }

private:
    void showConfig();
    void showBusy();
    void showReports();
    void exportReport(const MonthlySummary& report);
    void writeExport(const QString& path);

    PlanningStore& m_store;
    PlanningStore::ReportSources m_sources;
    QByteArray m_data;
    QString m_name = QStringLiteral("Enlumo-Monatsbericht");
    QCheckBox* m_automatic = nullptr;
    QDateEdit* m_month = nullptr;
    QPushButton* m_make = nullptr;
    QComboBox* m_format = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listColumn = nullptr;
    QPointer<QFileDialog> m_dialog;
};
