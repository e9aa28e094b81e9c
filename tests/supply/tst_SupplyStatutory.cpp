/*
 * Tests how SupplyStore::acceptStatutory puts a confirmed network rate into a stored contract. The
 * store helper loads an empty data folder, installs one known contract and saves it; a test then
 * confirms a rate and compares the contract's sections, the store's message and the file on disk.
 * Refused rates must leave the contract untouched. For failures, GatedDisk holds a write back so
 * that the store can be inspected and edited while the confirmation is still under way.
 */
#include "SupplyFixtures.h"
#include "supply/SupplyDisk.h"
#include "supply/SupplyStore.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <qcoro/qcorosignal.h>

using SupplyFixtures::part;

namespace {

const QString confirmed = "Bestätigter Netz-/Steuersatz ab %1 übernommen.";
const QString outside = "Wirksamkeitsdatum liegt außerhalb des Vertrags oder des bekannten Satzzeitraums.";
const QString supplier = "Vertragsformel und Lieferantenpauschalen bleiben unverändert.";

// A network rate per kWh. The register matters because the contract below has the same code on two
// registers, and a confirmation may touch only its own.
SupplyComponent rate(const QString& code, const QString& from, const QString& until, double value,
                     const QString& reg = "Eintarif")
{
    SupplyComponent component = part(code, SupplyKind::kWh, value, from, until);
    component.category = SupplyCategory::network;
    component.register_ = reg;
    return component;
}

// The contract runs for 2026; its end, 2027-01-01, is the first day no longer covered. Transport
// exists on two registers over the same days, and distribution covers only March and April, so a
// longer rate can swallow it whole.
SupplyContract contract()
{
    SupplyComponent energy = part("energy", SupplyKind::kWh, 0.2, "2026-01-01", "2027-01-01");
    return SupplyFixtures::contract("2026-01-01", "2027-01-01", true,
                                    {energy, rate("transport", "2026-01-01", "2027-01-01", 0.05),
                                     rate("transport", "2026-01-01", "2027-01-01", 0.03, "Nacht"),
                                     rate("distribution", "2026-03-01", "2026-05-01", 0.04)});
}

// The sections of a code on one register: from, until, and whether the id is the stored one.
using Sections = QList<std::tuple<QString, QString, double>>;

// Keeps the order of the components, so the expected lists also fix where a new section is
// inserted. A component without a value shows up as -1 instead of passing for a price of zero.
Sections sections(const SupplyContract& c, const QString& code, const QString& reg = "Eintarif")
{
    Sections result;
    for (const SupplyComponent& component : c.components) {
        if (component.code == code && component.register_ == reg)
            result.append({component.from, component.until, component.value.value_or(-1)});
    }
    return result;
}

// Holds every write at its door while closed, so a test sees what the store
// shows while a write waits, however fast the disk is.
class GatedDisk : public QObject, public SupplyDisk
{
    Q_OBJECT

public:
    using SupplyDisk::SupplyDisk;
    void close() { m_open = false; }
    void open()
    {
        // The flag must change before the signal: a write woken by it tests m_open again and would
        // otherwise wait for a second signal.
        m_open = true;
        emit opened();
    }

signals:
    void opened();

protected:
    // Bytes and name are taken by value, so they live in the coroutine's frame for as long as the
    // write is held.
    QCoro::Task<void> writeBytes(QByteArray bytes, QString name) override
    {
        while (!m_open)
            co_await qCoro(this, &GatedDisk::opened);
        co_await SupplyDisk::writeBytes(std::move(bytes), std::move(name));
    }

private:
    // Starts open, so the load and save in the store helper pass without waiting.
    bool m_open = true;
};

} // namespace

// The alias is needed here, since the commas inside the tuple type would split the macro's
// argument.
Q_DECLARE_METATYPE(Sections)

class SupplyStatutoryTest : public QObject
{
    Q_OBJECT

private:
    QString m_data;

    // Hands out a store whose contract is already on disk. The save also leaves a message behind,
    // which confirms() uses as the baseline for input that is ignored.
    std::unique_ptr<SupplyStore> store(std::unique_ptr<SupplyDisk> disk = nullptr)
    {
        if (!disk)
            disk = std::make_unique<SupplyDisk>(m_data);
        auto result = std::make_unique<SupplyStore>(std::move(disk), m_data + "/no-seeds");
        // Loading comes first because a save before the load writes nothing.
        TestSupport::wait(result->load({}, {}));
        SupplyConfig config = result->config();
        config.contracts = {contract()};
        result->setConfig(config);
        TestSupport::wait(result->save());
        return result;
    }

private slots:
    // QtTest calls this before each test function and each data row, so no row sees the files of
    // another.
    void init() { m_data = TestSupport::useFreshHome() + "/data"; }

    void confirms_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("until"); // the proposed rate's end
        QTest::addColumn<QString>("effective");
        QTest::addColumn<QString>("message");
        QTest::addColumn<Sections>("expected");
        const auto ok = [](const QString& day) { return confirmed.arg(day); };
        // The old section is cut at the effective day and the new one runs from there, although
        // the proposal in confirms() starts on 2026-06-01.
        QTest::newRow("from a later day")
            << "transport"
            << "2027-01-01"
            << "2026-07-01" << ok("2026-07-01")
            << Sections{{"2026-01-01", "2026-07-01", 0.05}, {"2026-07-01", "2027-01-01", 0.07}};
        // Nothing remains before the effective day, so the old section is replaced and no empty
        // piece is left. The day may also lie before the proposal's own start.
        QTest::newRow("first day") << "transport"
                                   << "2027-01-01"
                                   << "2026-01-01" << ok("2026-01-01")
                                   << Sections{{"2026-01-01", "2027-01-01", 0.07}};
        QTest::newRow("clipped to the contract")
            << "transport"
            << "2028-01-01"
            << "2026-07-01" << ok("2026-07-01")
            << Sections{{"2026-01-01", "2026-07-01", 0.05}, {"2026-07-01", "2027-01-01", 0.07}};
        // The rate ends inside the old section, which leaves two remainders at 0.05: January to
        // June and September to December. The new section is appended after both.
        QTest::newRow("split") << "transport"
                               << "2026-09-01"
                               << "2026-07-01" << ok("2026-07-01")
                               << Sections{{"2026-01-01", "2026-07-01", 0.05},
                                           {"2026-09-01", "2027-01-01", 0.05},
                                           {"2026-07-01", "2026-09-01", 0.07}};
        // The stored section from March to the end of April lies wholly within February to May and
        // disappears.
        QTest::newRow("inside dropped")
            << "distribution"
            << "2026-06-01"
            << "2026-02-01" << ok("2026-02-01") << Sections{{"2026-02-01", "2026-06-01", 0.07}};
        // The end day is exclusive, so it is refused even though the rate itself runs until 2028.
        QTest::newRow("contract end")
            << "transport"
            << "2028-01-01"
            << "2027-01-01" << outside << Sections{{"2026-01-01", "2027-01-01", 0.05}};
        QTest::newRow("before the contract")
            << "transport"
            << "2027-01-01"
            << "2025-12-31" << outside << Sections{{"2026-01-01", "2027-01-01", 0.05}};
        // Starting on the day the rate ends would give a section of no length.
        QTest::newRow("the rate's own end")
            << "transport"
            << "2026-06-01"
            << "2026-06-01" << outside << Sections{{"2026-01-01", "2027-01-01", 0.05}};
        // A day not written as yyyy-MM-dd is ignored without a word. The empty message column
        // stands for the message of the earlier save.
        QTest::newRow("one-digit month") << "transport"
                                         << "2027-01-01"
                                         << "2026-7-01"
                                         << "" << Sections{{"2026-01-01", "2027-01-01", 0.05}};
        QTest::newRow("empty day") << "transport"
                                   << "2027-01-01"
                                   << ""
                                   << "" << Sections{{"2026-01-01", "2027-01-01", 0.05}};
    }
    void confirms()
    {
        QFETCH(QString, code);
        QFETCH(QString, until);
        QFETCH(QString, effective);
        QFETCH(QString, message);
        QFETCH(Sections, expected);
        auto supply = store();
        const SupplyContract before = supply->config().contracts.first();
        const QString saved = supply->message();
        TestSupport::wait(
            supply->acceptStatutory(rate(code, "2026-06-01", until, 0.07), effective, before.id));
        QCOMPARE(supply->message(), message.isEmpty() ? saved : message);
        const SupplyContract after = supply->config().contracts.first();
        QCOMPARE(sections(after, code), expected);
        // The other register and the supplier's price stay as they were.
        QCOMPARE(sections(after, "transport", "Nacht"), sections(before, "transport", "Nacht"));
        QCOMPARE(sections(after, "energy"), sections(before, "energy"));
        // The piece before keeps its id; the new rate comes last; the file holds what memory holds.
        if (message.startsWith("Bestätigter")) {
            QCOMPARE(after.components.last().value, std::optional<double>(0.07));
            // Zero-padded dates compare as text in calendar order. In the split row only the piece
            // from January is checked, not the remainder from September.
            for (const SupplyComponent& component : after.components) {
                if (component.code == code && component.from < effective)
                    QVERIFY(std::any_of(before.components.cbegin(), before.components.cend(),
                                        [&](const SupplyComponent& c) { return c.id == component.id; }));
            }
            QFile file(m_data + "/supply-contracts.json");
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(SupplyConfig::decode(file.readAll()), supply->config());
        } else {
            QCOMPARE(after, before);
        }
    }

    void refusesSupplierPricesAndUnknownContracts()
    {
        auto supply = store();
        const QUuid id = supply->config().contracts.first().id;
        SupplyComponent energy = part("energy", SupplyKind::kWh, 0.3, "2026-01-01", "2027-01-01");
        TestSupport::wait(supply->acceptStatutory(energy, "2026-07-01", id));
        QCOMPARE(supply->message(), supplier);
        // A yearly fee in the fixed category still counts as statutory, so neither the kind nor
        // the category network alone decides.
        SupplyComponent fixedFee = part("prosumer", SupplyKind::annual, 80, "2026-01-01", "2027-01-01");
        fixedFee.category = SupplyCategory::fixed;
        QVERIFY(SupplyStore::isStatutory(fixedFee));
        // An unknown contract id changes nothing, not even the message left by the refusal above.
        const QString message = supply->message();
        TestSupport::wait(supply->acceptStatutory(rate("transport", "2026-01-01", "2027-01-01", 1),
                                                  "2026-07-01", QUuid::createUuid()));
        QCOMPARE(supply->message(), message);
    }

    void aFailedWriteRestoresOnlyTheChangedContract()
    {
        auto owned = std::make_unique<GatedDisk>(m_data);
        // The store takes ownership of the disk; this pointer is valid only while supply lives.
        GatedDisk* disk = owned.get();
        auto supply = store(std::move(owned));
        SupplyConfig config = supply->config();
        SupplyContract other = SupplyFixtures::contract("2025-01-01", "2026-01-01", false);
        config.contracts.append(other);
        supply->setConfig(config);
        const SupplyContract before = supply->config().contracts.first();
        // A folder in place of the backup file makes the write fail. The file has to go first, or
        // mkpath could not create the folder.
        QFile::remove(m_data + "/supply-contracts.backup.json");
        QVERIFY(QDir().mkpath(m_data + "/supply-contracts.backup.json"));

        disk->close();
        // The task is not awaited yet: it runs up to the closed gate and returns here with the
        // change already in memory. Cutting the transport section in two adds one component.
        auto confirming = supply->acceptStatutory(rate("transport", "2026-06-01", "2027-01-01", 0.07),
                                                  "2026-07-01", before.id);
        // The change shows at once; an edit made while the write waits survives its failure.
        QCOMPARE(supply->config().contracts.first().components.size(), before.components.size() + 1);
        config = supply->config();
        // This edits the second contract, which the rollback of the first must not overwrite.
        config.contracts[1].note = "meanwhile";
        supply->setConfig(config);
        // The gate must open before the wait, which would otherwise never end.
        disk->open();
        TestSupport::wait(std::move(confirming));
        QVERIFY2(supply->message().startsWith("Die Datei „supply-contracts.backup.json“"),
                 qPrintable(supply->message()));
        QCOMPARE(supply->config().contracts.first(), before);
        QCOMPARE(supply->config().contracts[1].note, QString("meanwhile"));

        // A confirmation that fails the check is taken back too.
        QDir(m_data + "/supply-contracts.backup.json").removeRecursively();
        config = supply->config();
        // A nearZero of 0 fails the check at saving, now that the disk itself would accept the
        // write.
        config.nearZero = 0;
        supply->setConfig(config);
        TestSupport::wait(supply->acceptStatutory(rate("transport", "2026-06-01", "2027-01-01", 0.07),
                                                  "2026-07-01", before.id));
        QCOMPARE(supply->message(), QString("Ungültige Lieferantenkonfiguration."));
        QCOMPARE(supply->config().contracts.first(), before);
        // Only the contract is rolled back; the invalid setting stays as the user's edit.
        QCOMPARE(supply->config().nearZero, 0.0);
    }
};

ENLUMO_TEST(SupplyStatutoryTest)
#include "tst_SupplyStatutory.moc"
