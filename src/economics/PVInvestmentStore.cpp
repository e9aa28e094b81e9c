/*
 * Loads, holds and saves the plants, the personal tariff cards and the two tariff references, and
 * signals changes to listeners. Loading runs in a fixed order: references, cards, plants. Each
 * step catches its own errors and turns them into a message, so a failed step does not stop the
 * next. Two flags guard the user's files: save() does nothing until the load has ended, nor after
 * stored cards or plants failed to read or validate. The coroutines can outlive the store, so they
 * check a QPointer after a suspension before touching members.
 */
#include "PVInvestmentStore.h"

#include "core/Household.h"
#include "core/Json.h"
#include "core/MeterError.h"
#include "platform/AppError.h"
#include "platform/AtomicFile.h"
#include "supply/SupplyDisk.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSet>

namespace {

// The bytes of a start-data file; a missing one throws `missing`.
QByteArray resourceBytes(const QString& path, const QString& missing)
{
    QFile file(path);
    if (!file.exists())
        throw MeterError::invalid(missing);
    // Reached only for a file that exists, so the error carries the system's reason instead of the
    // caller's sentence about a missing source.
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Die Startdaten „%1“ konnten nicht gelesen werden: %2")
                            .arg(QFileInfo(path).fileName(), file.errorString()));
    return file.readAll();
}

QJsonObject documentObject(const QByteArray& bytes)
{
    return Json::parseObject(bytes, QStringLiteral("Die Tarifquelle ist kein JSON-Objekt."));
}

} // namespace

// The seeds go in at construction, so plants() has both records before the load and keeps them
// when no plants file exists.
PVInvestmentStore::PVInvestmentStore(const QString& directory, QString startData, QObject* parent)
    : QObject(parent), m_directory(directory), m_startData(std::move(startData)),
      m_disk(std::make_unique<SupplyDisk>(directory)), m_plants(seedPlants())
{
}

PVInvestmentStore::~PVInvestmentStore() = default;

QList<PVInvestment> PVInvestmentStore::seedPlants()
{
    return {PVInvestment(QStringLiteral("house"), Household::houseCommissioned),
            PVInvestment(QStringLiteral("studio"), Household::studioCommissioned)};
}

// Takes the list unchecked and signals even when it equals the old one. Rules are applied in
// save(), so input that is still incomplete can be held here.
void PVInvestmentStore::setPlants(const QList<PVInvestment>& plants)
{
    m_plants = plants;
    emit plantsChanged();
}

void PVInvestmentStore::setPersonal(const QList<PVPersonalTariff>& personal)
{
    m_personal = personal;
    emit personalChanged();
}

void PVInvestmentStore::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged();
}

void PVInvestmentStore::setHistoryMessage(const QString& message)
{
    if (m_historyMessage == message)
        return;
    m_historyMessage = message;
    emit historyMessageChanged();
}

// The load only ever passes false, and nothing in this class sets the flag back to true. One
// unreadable or invalid user file therefore blocks saving for the lifetime of the store.
void PVInvestmentStore::setWritable(bool writable)
{
    if (m_writable == writable)
        return;
    m_writable = writable;
    emit writableChanged();
}

QCoro::Task<void> PVInvestmentStore::load()
{
    return m_load.run([this] { return loadOnce(); });
}

QCoro::Task<void> PVInvestmentStore::loadOnce()
{
    QPointer<PVInvestmentStore> self(this);
    co_await loadReferences();
    if (!self)
        co_return;
    co_await loadPersonal();
    if (!self)
        co_return;
    co_await loadPlants();
    if (!self)
        co_return;
    // Set even when a step reported an error, since the steps do not pass errors on. It says that
    // the load is over, not that it worked; m_writable carries the other half.
    m_loaded = true;
    emit loadedChanged();
}

QCoro::Task<void> PVInvestmentStore::loadReferences()
{
    QPointer<PVInvestmentStore> self(this);
    const QDir folder(m_startData);
    try {
        // The copies in the data folder are refreshed, never read back.
        const QString archivePath = folder.filePath(historicalFile);
        // The lambda captures the path by value and not the store, so the reading and checking
        // never touch members that belong to the GUI thread.
        HistoricalCOCITER archive = co_await m_executor.run([archivePath] {
            const QByteArray bytes =
                resourceBytes(archivePath, QStringLiteral("Historische Tarifquelle fehlt."));
            return HistoricalCOCITER(HistoricalCOCITER::fromJson(documentObject(bytes)).validated());
        });
        if (!self)
            co_return;
        // Published before the copy is written, so a failed write still leaves the archive usable.
        // Both references share one try block, so such a failure also ends this step before the
        // annual model is read.
        m_historical = archive;
        emit historicalChanged();
        co_await m_disk->write(archive, historicalFile);
        if (!self)
            co_return;

        const QString modelPath = folder.filePath(annualFile);
        AnnualCOCITER model = co_await m_executor.run([modelPath] {
            const QByteArray bytes =
                resourceBytes(modelPath, QStringLiteral("Jahresvertrags-Zuordnung fehlt."));
            return AnnualCOCITER(AnnualCOCITER::fromJson(documentObject(bytes)).validated());
        });
        if (!self)
            co_return;
        m_annual = model;
        emit annualChanged();
        co_await m_disk->write(model, annualFile);
    } catch (const std::exception& error) {
        // Leaves m_writable alone: the references come from the start data, so their failure puts
        // no user file at risk in save().
        if (self)
            setHistoryMessage(QStringLiteral("Historische Tarifquelle: ") + errorText(error));
    }
}

QCoro::Task<void> PVInvestmentStore::loadPersonal()
{
    QPointer<PVInvestmentStore> self(this);
    std::optional<QList<PVPersonalTariff>> cards;
    try {
        // Has to come before either file of the pair written by save() is read. loadPlants() reads
        // the second one later and makes no such call itself.
        co_await m_disk->finishTogether(personalFile);
        if (!self)
            co_return;
        cards = co_await m_disk->read<QList<PVPersonalTariff>>(personalFile);
    } catch (const std::exception& error) {
        if (self) {
            // m_personal is still empty here, and a save would write that empty list over the
            // cards that could not be read.
            setWritable(false);
            setMessage(QStringLiteral("Persönliche Tarife: ") + errorText(error));
        }
        co_return;
    }
    if (!self)
        co_return;
    // Kept even when invalid, so the user sees what is wrong.
    setPersonal(cards.value_or(QList<PVPersonalTariff>{}));
    try {
        PVPersonalTariff::validate(m_personal);
    } catch (const std::exception& error) {
        setWritable(false);
        setMessage(QStringLiteral("Persönliche Tarife: ") + errorText(error));
    }
}

QCoro::Task<void> PVInvestmentStore::loadPlants()
{
    QPointer<PVInvestmentStore> self(this);
    const QString path = QDir(m_directory).filePath(plantsFile);
    try {
        const std::optional<QList<PVInvestment>> stored =
            co_await m_executor.run([path]() -> std::optional<QList<PVInvestment>> {
                // A missing file is not an error: the empty optional ends the step early, the
                // seeds stay and saving remains allowed.
                if (!QFileInfo::exists(path))
                    return std::nullopt;
                return PVInvestment::decodeList(AtomicFile::read(path));
            });
        if (!self || !stored)
            co_return;
        QSet<QString> ids;
        for (const PVInvestment& plant : *stored)
            ids.insert(plant.id);
        // Both tests are needed. The records house, house have the right count but only one id;
        // house, studio, house have the right ids but three records.
        if (stored->size() != 2 || ids != QSet<QString>{QStringLiteral("house"), QStringLiteral("studio")})
            throw MeterError::invalid(QStringLiteral("Anlagenkonfiguration ungültig"));
        // All records are checked before any is taken over, so one invalid plant leaves both seeds
        // in place instead of a mixed list.
        for (const PVInvestment& plant : *stored)
            plant.validate();
        setPlants(*stored);
    } catch (const std::exception& error) {
        if (self) {
            setWritable(false);
            setMessage(errorText(error));
        }
    }
}

QCoro::Task<void> PVInvestmentStore::save()
{
    // Before the load has read the user's files, a save would put the seeds
    // and an empty card list over them.
    if (!m_loaded || !m_writable)
        co_return;
    QPointer<PVInvestmentStore> self(this);
    try {
        // Cards and plants are both checked before anything is written; a broken rule in either
        // leaves both files as they are and shows up as the message.
        PVPersonalTariff::validate(m_personal);
        for (const PVInvestment& plant : m_plants)
            plant.validate();
        // The code after this suspension reads m_disk and m_plants, so the check of self has to
        // stay between them.
        QByteArray personal = co_await m_disk->encoded(m_personal);
        if (!self)
            co_return;
        // Together: a kill between the two files would pair cards and plants of two saves.
        co_await m_disk->writeTogether(
            {{personalFile, std::move(personal)}, {plantsFile, PVInvestment::encodeList(m_plants)}});
        if (self)
            setMessage(QStringLiteral("Investitionen und Annahmen gespeichert."));
    } catch (const std::exception& error) {
        if (self)
            setMessage(errorText(error));
    }
}
