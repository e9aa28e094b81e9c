/*
 * Exercises the investment store against real files: what it loads, what it rejects and what a
 * save leaves on disk. Qt runs init() before each test function and each data row, so no test sees
 * another's files. A test usually puts its files in place, builds a store, waits for load(), makes
 * edits through the setters and waits for save(). The checks then compare both the store's state
 * and the bytes in the data folder. Order matters: a save before a load, or after a load that
 * found a bad plants file, changes nothing on disk.
 */
#include "economics/PVInvestmentStore.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

// A file that cannot be opened reads as empty bytes, so a comparison with known content fails at
// the check itself.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates missing parent folders first. WriteOnly truncates, so a second put() on the same path
// replaces the content; the invalid archive test relies on this to overwrite a shipped file.
void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// A confirmed tariff that passes the store's checks. Tests vary its dates to build overlapping or
// adjoining cards: one starting on 2024-06-01 collides with it, one starting on 2025-01-01 does
// not, so the end date itself is not covered.
PVPersonalTariff card()
{
    PVPersonalTariff result;
    result.from = "2024-01-01";
    result.until = "2025-01-01";
    result.source = "Vertrag 4711";
    result.confirmed = true;
    result.fixedGrossCT = 28;
    return result;
}

// Builds the content of the personal tariffs file without going through the store, so that load()
// can be given cards which save() would refuse.
QByteArray cardsBytes(const QList<PVPersonalTariff>& cards)
{
    QJsonArray array;
    for (const auto& c : cards)
        array.append(c.toJson());
    return QJsonDocument(array).toJson();
}

} // namespace

class PVInvestmentStoreTest : public QObject
{
    Q_OBJECT

private:
    // Folder the store works in; the tests look here for written files, copies and backups.
    QString m_data;
    // Folder that plays the part of the shipped start data. init() only sets the path; put()
    // creates the folder when a reference is first written.
    QString m_start;
    QString file(const QString& name) const { return m_data + "/" + name; }
    // The returned store has not loaded anything yet. Each test calls load() itself, which leaves
    // room to attach a signal spy or to save too early on purpose.
    std::unique_ptr<PVInvestmentStore> store()
    {
        return std::make_unique<PVInvestmentStore>(m_data, m_start);
    }

    // Either file can be left out to imitate an incomplete installation. With both flags false
    // nothing is written.
    void shipReferences(bool archive = true, bool model = true)
    {
        // The shipped start data, so the store reads what the application ships.
        if (archive)
            put(m_start + "/historical-cociter.json", readAll(":/Startdaten/historical-cociter.json"));
        if (model)
            put(m_start + "/annual-cociter.json", readAll(":/Startdaten/annual-cociter.json"));
    }

private slots:
    void init()
    {
        const QString home = TestSupport::useFreshHome();
        m_data = home + "/data";
        m_start = home + "/Startdaten";
        QDir().mkpath(m_data);
    }

    void firstStart()
    {
        shipReferences();
        auto investments = store();
        // The seed plants are there before load(), house first and studio second.
        QCOMPARE(investments->plants(), PVInvestmentStore::seedPlants());
        QCOMPARE(investments->plants()[0].commissioned, QString("2020-08-01"));
        QCOMPARE(investments->plants()[1].commissioned, QString("2023-05-01"));
        // The spy has to be attached before load(), otherwise the single emission would be missed.
        QSignalSpy loaded(investments.get(), &PVInvestmentStore::loadedChanged);
        TestSupport::wait(investments->load());
        QCOMPARE(loaded.size(), 1);
        QVERIFY(investments->loaded());
        // An empty history message means that both references were read without a problem.
        QCOMPARE(investments->historyMessage(), QString());
        QVERIFY(investments->historical() && investments->annual());
        QVERIFY(investments->annual()->contracts.first().start == "2020-08-01");
        QVERIFY(investments->writable());
        QCOMPARE(investments->message(), PVInvestmentStore::initialMessage);
        QVERIFY(investments->personal().isEmpty());
        // The copies are refreshed in the data folder; the plants file is not written.
        QVERIFY(QFile::exists(file("historical-cociter.json")));
        QVERIFY(QFile::exists(file("annual-cociter.json")));
        QVERIFY(!QFile::exists(file("pv-investments.json")));
    }

    // Without the archive the model is not offered either, even though its file exists; without
    // the model the archive is still usable. Neither gap blocks saving, because the references are
    // separate from the user's own data.
    void missingReferences_data()
    {
        QTest::addColumn<bool>("archive");
        QTest::addColumn<bool>("model");
        QTest::addColumn<QString>("message");
        QTest::newRow("no archive") << false << true
                                    << "Historische Tarifquelle: Historische Tarifquelle fehlt.";
        QTest::newRow("no model") << true << false
                                  << "Historische Tarifquelle: Jahresvertrags-Zuordnung fehlt.";
    }
    void missingReferences()
    {
        QFETCH(bool, archive);
        QFETCH(bool, model);
        QFETCH(QString, message);
        shipReferences(archive, model);
        auto investments = store();
        TestSupport::wait(investments->load());
        QCOMPARE(investments->historyMessage(), message);
        QCOMPARE(investments->historical().has_value(), archive);
        QVERIFY(!investments->annual());
        QVERIFY(investments->writable());
    }

    void invalidArchiveSkipsTheModel()
    {
        shipReferences();
        // Valid JSON that is still not accepted as an archive. The model is then not even copied
        // to the data folder, which the last check confirms.
        put(m_start + "/historical-cociter.json", "{\"version\": 1}");
        auto investments = store();
        TestSupport::wait(investments->load());
        QVERIFY(investments->historyMessage().startsWith("Historische Tarifquelle: "));
        QVERIFY(!investments->historical() && !investments->annual());
        QVERIFY(!QFile::exists(file("annual-cociter.json")));
    }

    // The rows show that a list must hold exactly one house and one studio: one plant, a duplicate
    // house and a second studio all fail. The last row has the right pair, but its price of 11
    // exceeds the limit of 10.
    void badPlantsFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message"); // empty: any description
        QPair<QByteArray, QByteArray> plants;
        auto house = PVInvestment("house", "2020-08-01");
        auto studio = PVInvestment("studio", "2023-05-01");
        QTest::newRow("not JSON") << QByteArray("[{") << QString();
        QTest::newRow("one plant") << PVInvestment::encodeList({house}) << "Anlagenkonfiguration ungültig";
        QTest::newRow("two houses") << PVInvestment::encodeList({house, house})
                                    << "Anlagenkonfiguration ungültig";
        QTest::newRow("three plants")
            << PVInvestment::encodeList({house, studio, studio}) << "Anlagenkonfiguration ungültig";
        auto wrong = studio;
        wrong.fallbackPrice = 11;
        QTest::newRow("invalid plant")
            << PVInvestment::encodeList({house, wrong}) << "Ersatzpreis muss zwischen 0 und 10 €/kWh liegen.";
    }
    // A rejected plants file still counts as loaded, but the store falls back to the seeds and
    // stops being writable. That protects the user's file from being overwritten by those seeds.
    void badPlantsFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        shipReferences();
        put(file("pv-investments.json"), bytes);
        put(file("pv-personal-tariffs.json"), cardsBytes({card()}));
        auto investments = store();
        TestSupport::wait(investments->load());
        QVERIFY(!investments->writable());
        QVERIFY(investments->loaded());
        QCOMPARE(investments->plants(), PVInvestmentStore::seedPlants());
        if (!message.isEmpty())
            QCOMPARE(investments->message(), message);
        else
            QVERIFY(investments->message() != PVInvestmentStore::initialMessage);
        // A save after the failed load leaves every file as it was.
        const QByteArray cards = readAll(file("pv-personal-tariffs.json"));
        // Clearing the cards makes an unwanted write visible: if save() went ahead, the tariffs
        // file would no longer match the bytes read just before.
        investments->setPersonal({});
        TestSupport::wait(investments->save());
        QCOMPARE(readAll(file("pv-investments.json")), bytes);
        QCOMPARE(readAll(file("pv-personal-tariffs.json")), cards);
        QVERIFY(!QFile::exists(file("pv-investments.backup.json")));
    }

    void invalidCardsAreKept()
    {
        shipReferences();
        PVPersonalTariff second = card();
        // The second card runs from June 2024 to the same end as the first, so both confirmed
        // cards cover the second half of 2024. The store keeps them for display and correction but
        // refuses to write.
        second.from = "2024-06-01";
        put(file("pv-personal-tariffs.json"), cardsBytes({card(), second}));
        auto investments = store();
        TestSupport::wait(investments->load());
        QCOMPARE(investments->personal().size(), 2);
        QVERIFY(!investments->writable());
        QCOMPARE(investments->message(),
                 QString("Persönliche Tarife: Bestätigte persönliche Tarife überschneiden sich."));
    }

    void studioBeforeHouseKeepsTheOrder()
    {
        shipReferences();
        auto studio = PVInvestment("studio", "2023-05-01");
        studio.investment = 3200;
        // The reverse of the seed order. Loading must not sort the plants, so code may not assume
        // that index 0 is the house.
        const QList<PVInvestment> stored = {studio, PVInvestment("house", "2020-08-01")};
        put(file("pv-investments.json"), PVInvestment::encodeList(stored));
        auto investments = store();
        TestSupport::wait(investments->load());
        QVERIFY(investments->writable());
        QCOMPARE(investments->plants(), stored);
    }

    void saveWritesCardsThenPlants()
    {
        shipReferences();
        // Kept to compare with the backup, which must hold the old file byte for byte and not the
        // edited plants.
        const QByteArray previous = PVInvestment::encodeList(PVInvestmentStore::seedPlants());
        put(file("pv-investments.json"), previous);
        auto investments = store();
        TestSupport::wait(investments->load());
        QList<PVInvestment> plants = investments->plants();
        plants[0].investment = 14500;
        plants[0].fallbackPrice = 0.3;
        investments->setPlants(plants);
        investments->setPersonal({card()});
        TestSupport::wait(investments->save());
        QCOMPARE(investments->message(), QString("Investitionen und Annahmen gespeichert."));
        const QByteArray written = readAll(file("pv-investments.json"));
        QCOMPARE(written, PVInvestment::encodeList(plants));
        // Compact, keys in field order, absent optionals left out.
        QVERIFY(
            written.startsWith("[{\"id\":\"house\",\"commissioned\":\"2020-08-01\",\"investment\":14500,"));
        QVERIFY(!written.contains("lifetime"));
        QCOMPARE(readAll(file("pv-investments.backup.json")), previous);
        QVERIFY(QFile::exists(file("pv-personal-tariffs.json")));

        // A failed plants write leaves the new cards in place.
        QFile::remove(file("pv-investments.json"));
        // A folder with the file's name makes the plants write fail. The file has to be removed
        // first, since mkpath() cannot create a folder over it.
        QDir().mkpath(file("pv-investments.json"));
        PVPersonalTariff other = card();
        other.from = "2025-01-01";
        other.until = "2026-01-01";
        investments->setPersonal({card(), other});
        TestSupport::wait(investments->save());
        QVERIFY(investments->message() != QString("Investitionen und Annahmen gespeichert."));
        // The date 2026-01-01 occurs only in the new card, so finding it proves that the cards
        // were written before the plants failed and were not rolled back.
        QVERIFY(readAll(file("pv-personal-tariffs.json")).contains("2026-01-01"));
    }

    // A save without edits still creates the plants file, but a backup needs a previous file to
    // copy.
    void noBackupWithoutPreviousFile()
    {
        shipReferences();
        auto investments = store();
        TestSupport::wait(investments->load());
        TestSupport::wait(investments->save());
        QVERIFY(QFile::exists(file("pv-investments.json")));
        QVERIFY(!QFile::exists(file("pv-investments.backup.json")));
    }

    void invalidEditsAreNotSaved()
    {
        shipReferences();
        auto investments = store();
        TestSupport::wait(investments->load());
        // A default card has no valid dates, price or source. The check runs before the first
        // write, so neither file appears, although the plants themselves are valid.
        investments->setPersonal({PVPersonalTariff()});
        TestSupport::wait(investments->save());
        QCOMPARE(investments->message(), QString("Persönliche Tarifkarte: Datum, Preis und Beleg prüfen."));
        QVERIFY(!QFile::exists(file("pv-personal-tariffs.json")));
        QVERIFY(!QFile::exists(file("pv-investments.json")));
    }

    void saveBeforeLoadWritesNothing()
    {
        shipReferences();
        // The trailing space does not change the JSON but would vanish if the store encoded the
        // plants again, so it reveals even a rewrite with equal values.
        put(file("pv-investments.json"), PVInvestment::encodeList(PVInvestmentStore::seedPlants()) + " ");
        auto investments = store();
        TestSupport::wait(investments->save());
        QVERIFY(!investments->loaded());
        QVERIFY(!QFile::exists(file("pv-personal-tariffs.json")));
        QVERIFY(readAll(file("pv-investments.json")).endsWith(" "));
        QCOMPARE(investments->message(), PVInvestmentStore::initialMessage);
    }
};

ENLUMO_TEST(PVInvestmentStoreTest)
#include "tst_PVInvestmentStore.moc"
