/*
 * Asks for a path in a save dialog and writes text to it as CSV bytes. A call to open() goes
 * through choose() to write(), which hands the bytes to the shared writer and passes its result to
 * the done callback.
 */
#include "CsvExport.h"

#include "ExportFile.h"
#include "SaveDialog.h"
#include "core/Dates.h"
#include "ui/CSVDocument.h"

#include <QFileDialog>
#include <QWidget>
#include <qcoro/qcorotask.h>

CsvExport::CsvExport(QWidget* page, QString title, QString dialogName, QString fileName, Clock clock,
                     Done done)
    : QObject(page), m_page(page), m_title(std::move(title)), m_dialogName(std::move(dialogName)),
      m_fileName(std::move(fileName)), m_clock(std::move(clock)), m_done(std::move(done))
{
}

QString CsvExport::proposedName() const
{
    return m_fileName + Dates::key(m_clock());
}

void CsvExport::choose(std::function<void(const QString&)> chosen)
{
    // The pointer empties itself when the dialog is destroyed, which makes the next call possible;
    // a second call before that is dropped along with its callback.
    if (m_dialog)
        return;
    m_dialog = SaveDialog::open(m_page, m_title, m_dialogName, QString::fromLatin1(CSVDocument::fileSuffix),
                                QStringLiteral("CSV-Dateien (*.csv)"), proposedName(), std::move(chosen));
}

void CsvExport::open(const QString& text)
{
    choose([this, text](const QString& path) { write(path, text); });
}

void CsvExport::write(const QString& path, const QString& text)
{
    // The lambda captures nothing: its parameters live in the coroutine's frame and so outlast
    // this call, and the guarded pointer tells after the wait whether this object still exists.
    auto writing = [](QPointer<CsvExport> self, QString path, QByteArray bytes) -> QCoro::Task<void> {
        const std::optional<QString> failure = co_await ExportFile::write(path, bytes);
        if (self)
            self->m_done(failure);
    };
    QCoro::connect(writing(QPointer<CsvExport>(this), path, CSVDocument{text}.bytes()), this, [] {});
}
