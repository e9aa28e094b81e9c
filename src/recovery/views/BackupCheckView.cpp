/*
 * Shows a page where the user picks a backup file and sees what the inspection finds in it. choose
 * opens the dialog, its selection starts check, check reads and inspects on the worker, and
 * refresh redraws the page. refresh takes what it shows from m_busy, m_message and m_inspection,
 * so those are set first and refresh is called afterwards. m_busy is tested by choose and check
 * alike and keeps a second run from starting.
 */
#include "BackupCheckView.h"

#include "core/MeterError.h"
#include "core/NumberText.h"
#include "platform/AppError.h"
#include "platform/FileRead.h"
#include "ui/EnergyPalette.h"
#include "ui/views/Style.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using Style::TextStyle;

namespace {

// Runs on the worker and uses no widget. This is the inspection alone, without the owners'
// decoders that Recovery::validatedFiles adds, so a file passing here can still be refused for a
// restore.
BackupInspection inspectFile(const QString& path)
{
    // An unknown size does not stop the check; reading decides then.
    const FileRead::Result file =
        FileRead::whole(path, BackupCheckView::maximumBytes, FileRead::Links::Follow, FileRead::Pipes::Wait);
    // Must come before the general test: a file that is too large also counts as not read and
    // would get the generic sentence.
    if (file.failure == FileRead::Failure::TooLarge)
        throw MeterError::invalid(QStringLiteral("Datei größer als 100 MB."));
    if (!file.read())
        throw FileError(QStringLiteral("„%1“ konnte nicht gelesen werden: %2").arg(path, file.reason()));
    return BackupInspection::inspect(file.bytes);
}

} // namespace

BackupCheckView::BackupCheckView(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("backupCheckPage"));
    setAccessibleName(QStringLiteral("Sicherung prüfen"));
    QVBoxLayout* column = Style::scrollPage(this, 16);
    QWidget* body = column->parentWidget();

    QLabel* title = Style::label(QStringLiteral("Sicherung prüfen"), TextStyle::largeTitle, body);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    column->addWidget(Style::secondaryLabel(
        QStringLiteral(
            "Exportierte Enlumo-JSON-Sicherungen auf Lesbarkeit und bekannte Datenformate prüfen."),
        TextStyle::body, body));

    auto* row = new QHBoxLayout;
    m_choose = Style::button(QStringLiteral("Sicherungsdatei auswählen …"),
                             QStringLiteral("backupCheckChoose"), body);
    row->addWidget(m_choose);
    m_progress = new QProgressBar(body);
    m_progress->setObjectName(QStringLiteral("backupCheckProgress"));
    m_progress->setAccessibleName(QStringLiteral("Prüfung läuft"));
    // An empty range makes the bar run without a percentage, as the progress is not known.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(120);
    row->addWidget(m_progress);
    row->addStretch(1);
    column->addLayout(row);

    column->addWidget(Style::named(
        Style::label(
            QStringLiteral("Die Prüfung verändert keine lokalen Daten und stellt nichts wieder her. Eine "
                           "lesbare Datei ist kein Nachweis, dass alle erwarteten Messwerte enthalten "
                           "sind."),
            TextStyle::callout, body),
        QStringLiteral("backupCheckNote")));

    m_messageLabel =
        Style::named(Style::label(QString(), TextStyle::body, body), QStringLiteral("backupCheckMessage"));
    m_messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_messageLabel);

    // Summary, table and warnings share this container, so refresh shows or hides them with one
    // call.
    m_result = new QWidget(body);
    m_result->setObjectName(QStringLiteral("backupCheckResult"));
    auto* result = new QVBoxLayout(m_result);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(16);
    m_summary = Style::named(Style::label(QString(), TextStyle::headline, m_result),
                             QStringLiteral("backupCheckSummary"));
    result->addWidget(m_summary);
    m_table = new QTableWidget(0, 3, m_result);
    m_table->setObjectName(QStringLiteral("backupCheckTable"));
    m_table->setAccessibleName(QStringLiteral("Dateien der Sicherung"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Datei"), QStringLiteral("Größe"), QStringLiteral("Prüfergebnis")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The outer columns share the free width while the size column keeps its 90 pixels.
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    m_table->horizontalHeader()->resizeSection(1, 90);
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    m_table->setMinimumHeight(200);
    result->addWidget(m_table);

    // The warnings scroll on their own within at most 140 pixels of height, so a long list does
    // not stretch the page.
    auto* warningsArea = new QScrollArea(m_result);
    warningsArea->setObjectName(QStringLiteral("backupCheckWarningsArea"));
    warningsArea->setAccessibleName(QStringLiteral("Hinweise"));
    warningsArea->setWidgetResizable(true);
    warningsArea->setFrameShape(QFrame::NoFrame);
    warningsArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    warningsArea->setMaximumHeight(140);
    m_warnings = new QWidget(warningsArea);
    m_warnings->setObjectName(QStringLiteral("backupCheckWarnings"));
    // The layout is installed before setWidget, since a layout added later can leave the content
    // invisible.
    m_warningLines = new QVBoxLayout(m_warnings);
    m_warningLines->setContentsMargins(0, 0, 0, 0);
    m_warningLines->setSpacing(6);
    m_warningLines->setAlignment(Qt::AlignTop);
    warningsArea->setWidget(m_warnings);
    result->addWidget(warningsArea);
    column->addWidget(m_result);
    column->addStretch(1);

    connect(m_choose, &QPushButton::clicked, this, &BackupCheckView::choose);
    // Brings the empty page into its first state, with progress, message and result hidden.
    refresh();
}

void BackupCheckView::choose()
{
    if (m_dialog || m_busy)
        return;
    auto* dialog = new QFileDialog(window(), QStringLiteral("Sicherungsdatei auswählen"));
    dialog->setObjectName(QStringLiteral("backupCheckDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("JSON-Dateien (*.json)"));
    // open returns at once, so the choice arrives through this signal; cancelling emits nothing.
    // check reports its own outcome, so its continuation is empty.
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& file) { QCoro::connect(check(file), this, [] {}); });
    m_dialog = dialog;
    dialog->open();
}

// Takes the path by value because the coroutine outlives the signal's argument; a reference could
// dangle after the first await.
QCoro::Task<void> BackupCheckView::check(QString file)
{
    if (m_busy)
        co_return;
    m_busy = true;
    // The old result is cleared before the redraw, so it is not shown beside a new run.
    m_inspection.reset();
    m_message.clear();
    refresh();
    QPointer<BackupCheckView> self(this);
    std::optional<BackupInspection> result;
    QString failure;
    try {
        // The job copies the path and not this, so it can finish even when the page is gone.
        result = co_await m_worker.run([file] { return inspectFile(file); });
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (result) {
        m_inspection = std::move(result);
        m_message = QStringLiteral("Datei geprüft. Details und Einschränkungen siehe unten.");
    } else {
        m_message = QStringLiteral("Prüfung fehlgeschlagen: ") + failure;
    }
    m_busy = false;
    refresh();
    // Emitted last, after success and failure alike, when the state and the widgets are final.
    emit checked();
}

void BackupCheckView::refresh()
{
    m_choose->setEnabled(!m_busy);
    m_progress->setVisible(m_busy);
    m_messageLabel->setText(m_message);
    m_messageLabel->setVisible(!m_message.isEmpty());
    // Without an inspection a message can only be a failure, so it gets the error colour. During a
    // run the message is empty and hidden.
    Style::setTextColor(m_messageLabel,
                        m_inspection ? palette().color(QPalette::WindowText) : EnergyPalette::error());

    // takeAt removes the item from the layout but frees neither it nor its widget, so both are
    // deleted; it returns null once the layout is empty. This runs before the early return, so old
    // warnings go even without a new result.
    while (QLayoutItem* item = m_warningLines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_table->setRowCount(0);
    m_result->setVisible(m_inspection.has_value());
    if (!m_inspection)
        return;
    const BackupInspection& inspection = *m_inspection;
    m_summary->setText(QStringLiteral("Erstellt: ") + inspection.created + QStringLiteral(" · ") +
                       QString::number(inspection.entries.size()) + QStringLiteral(" Dateien · ") +
                       NumberText::byteCount(inspection.bytes()));
    // The rows have to exist first: setItem on a row beyond the count does not place the item. The
    // table owns the items it accepts.
    m_table->setRowCount(int(inspection.entries.size()));
    for (int row = 0; row < inspection.entries.size(); ++row) {
        const BackupEntry& entry = inspection.entries[row];
        m_table->setItem(row, 0, new QTableWidgetItem(entry.name));
        auto* size = new QTableWidgetItem(NumberText::byteCount(entry.bytes));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_table->setItem(row, 1, size);
        m_table->setItem(row, 2, new QTableWidgetItem(entry.status));
    }
    for (const QString& warning : inspection.warnings) {
        QLabel* line = Style::named(Style::label(warning, TextStyle::caption, m_warnings),
                                    QStringLiteral("backupCheckWarning"));
        Style::setTextColor(line, Style::orange());
        m_warningLines->addWidget(line);
        // Shown now, not at the next turn of the event loop.
        line->show();
    }
}
