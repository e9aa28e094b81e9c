/*
 * Keeps the saved evaluations in memory and mirrors them to one JSON file. The constructor loads
 * the file; save builds the new list, writes it on the executor and adopts it after the write has
 * succeeded. A load error stays set and blocks later saves.
 */
#include "ReportStore.h"

#include "core/DataError.h"
#include "core/Json.h"
#include "core/SavingScope.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace {

// All or nothing: one bad element throws, and no partial list is returned.
QList<EnergyReport> decodeReports(const QByteArray& bytes)
{
    const QJsonDocument document = Json::parse(bytes);
    if (!document.isArray())
        throw DataError::schema(QStringLiteral("Die Datei enthält keine Liste von Auswertungen."));
    QList<EnergyReport> reports;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject())
            throw DataError::schema(QStringLiteral("Eine Auswertung ist kein JSON-Objekt."));
        reports.append(EnergyReport::fromJson(element.toObject()));
    }
    return reports;
}

QByteArray encode(const QList<EnergyReport>& reports)
{
    QJsonArray array;
    for (const EnergyReport& report : reports)
        array.append(report.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

} // namespace

QList<EnergyReport> ReportStore::decode(const QByteArray& bytes)
{
    return decodeReports(bytes);
}

ReportStore::ReportStore(QObject* parent) : ReportStore(Paths::dataDirectory(), parent) {}

ReportStore::ReportStore(const QString& folder, QObject* parent)
    : QObject(parent), m_file(folder + QStringLiteral("/reports.json"))
{
    load();
}

void ReportStore::load()
{
    // A missing file is the normal first start: an empty list and no error.
    if (!QFileInfo::exists(m_file))
        return;
    try {
        m_saved = decode(AtomicFile::read(m_file));
    } catch (const AppError& error) {
        m_error =
            QStringLiteral("Gespeicherte Auswertungen konnten nicht geladen werden: ") + error.message();
    }
}

void ReportStore::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    emit savingChanged(saving);
}

QCoro::Task<void> ReportStore::save(EnergyReport report)
{
    if (m_saving)
        throw DataError::schema(QStringLiteral("Eine Auswertung wird bereits gespeichert."));
    // Comes after the busy check, so a refused call leaves the running save's flag alone.
    SavingScope<ReportStore> scope(this);
    // An unreadable file is never overwritten.
    if (m_error)
        throw DataError::schema(*m_error);

    QList<EnergyReport> list{report};
    for (const EnergyReport& existing : m_saved) {
        // Saving B into A, B, C gives B, A, C.
        if (existing.id() != report.id())
            list.append(existing);
    }

    QPointer<ReportStore> self(this);
    const QString file = m_file;
    // Captures copies, so the write does not depend on the store's members.
    auto write = [list, file] { AtomicFile::write(file, encode(list), AtomicFile::Backup::PreviousBytes); };
    co_await m_executor.run(write);
    // The store may have been destroyed during the write; its members are then off limits.
    if (!self)
        co_return;
    m_saved = std::move(list);
    emit savedChanged();
}
