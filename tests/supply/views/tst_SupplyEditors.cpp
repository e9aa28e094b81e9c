/*
 * Drives the supply page as a user would, by typing into fields and clicking buttons, and checks
 * what reaches the store's config, its index series and its messages. The fixture writes an index
 * series and a fetched feed to disk when a test passes them, loads both stores and only then
 * builds the page. Edits of weights and threshold change the config at once, while saving is the
 * step that validates it. The store reports the outcome as a message, so tests wait for that text
 * before they go on.
 */
#include "core/Dates.h"
#include "planning/PlanningStore.h"
#include "planning/views/AdvancePaymentsEditor.h"
#include "supply/SupplyDisk.h"
#include "supply/SupplyStore.h"
#include "supply/views/SupplyProposal.h"
#include "supply/views/SupplyView.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// Creates the folder first, since opening a file for writing does not. A failed QVERIFY returns
// from this helper only; the test is marked as failed but runs on.
void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Source and day are fixed, so entries differ only in month, value and whether they count as
// automatic. Equal months with other values then stand for a correction.
SupplyIndex month(const QString& key, double value, bool automatic = true)
{
    return {key, value, QStringLiteral("https://example.invalid"), QStringLiteral("2026-04-02"), automatic};
}

// Selecting first makes the typed keys replace the old text. Real key events reach the field one
// by one, as from a user; an empty text sends none and so leaves the field as it was.
void type(QLineEdit* field, const QString& text)
{
    field->selectAll();
    QTest::keyClicks(field, text);
}

// Both stores are declared before the page, so the page is destroyed first and never outlives what
// it refers to. Files must be in place before load(), which is why the constructor writes them
// first.
struct Fixture
{
    QString home = TestSupport::useFreshHome();
    QString data = home + "/data";
    SupplyStore supply{std::make_unique<SupplyDisk>(data), data + "/no-seeds"};
    PlanningStore planning{data};
    std::unique_ptr<SupplyView> page;

    Fixture(const QList<SupplyIndex>& series = {}, const std::optional<CociterFeed>& review = std::nullopt)
    {
        if (!series.isEmpty())
            put(data + "/index-series.json", QJsonDocument(SupplyIndexes::toJson(series)).toJson());
        if (review)
            put(data + "/cociter-review.json", review->encoded());
        TestSupport::wait(planning.load());
        TestSupport::wait(supply.load({}, {}));
        page = std::make_unique<SupplyView>(
            supply, [this](QWidget* parent) { return new AdvancePaymentsEditor(planning, parent); });
        page->resize(900, 1600);
        page->show();
        QCoreApplication::processEvents();
    }
    template <typename W = QWidget> W* find(const QString& name) const { return page->findChild<W*>(name); }
    void click(const QString& name) { find<QPushButton>(name)->click(); }
    QStringList labels(const QString& name) const
    {
        // Handles pending events first, so that rows rebuilt after a store change are the ones
        // read. Hidden labels are included.
        QCoreApplication::processEvents();
        QStringList result;
        for (QLabel* label : page->findChildren<QLabel*>(name))
            result.append(label->text());
        return result;
    }
    // Waits up to ten seconds for the store's message. A message that already stands passes at
    // once, so two equal outcomes in a row need a different one between them to be told apart.
    void settle(const QString& message) { QTRY_COMPARE_WITH_TIMEOUT(supply.message(), message, 10000); }
};

} // namespace

class SupplyEditorsTest : public QObject
{
    Q_OBJECT

private slots:
    void entersBelixMonths()
    {
        Fixture f({month("2026-02", 80)});
        const QString running = Dates::key(QDateTime::currentDateTimeUtc()).left(7);
        // The initial entry (the running month, 0, "Manuell geprüft") is refused.
        QCOMPARE(f.find<QLineEdit>("supplyIndexMonth")->text(), running);
        QCOMPARE(f.find<QLineEdit>("supplyIndexSource")->text(), QString("Manuell geprüft"));
        f.click("supplyIndexEnter");
        f.settle("Ungültiger, laufender oder doppelter BELIX-Monat: " + running);
        QCOMPARE(f.supply.indexes().size(), 1);

        // A stored month is replaced and then reads "manuell"; the fields keep their values.
        type(f.find<QLineEdit>("supplyIndexMonth"), "2026-02");
        type(f.find<QLineEdit>("supplyIndexValue"), "-500");
        f.click("supplyIndexEnter");
        f.settle("Indexkorrektur bestätigt.");
        QCOMPARE(f.labels("supplyIndexLine"),
                 QStringList{"2026-02: -500,0000 €/MWh · manuell · Manuell geprüft · " +
                             Dates::key(QDateTime::currentDateTimeUtc())});
        QCOMPARE(f.find<QLineEdit>("supplyIndexValue")->text(), QString("-500"));

        type(f.find<QLineEdit>("supplyIndexMonth"), "2026-01");
        // Just above the highest accepted value: 5000,01 is refused and 5000 goes through below.
        // The refusal uses the same text as one for a wrong month.
        type(f.find<QLineEdit>("supplyIndexValue"), "5000,01");
        f.click("supplyIndexEnter");
        f.settle("Ungültiger, laufender oder doppelter BELIX-Monat: 2026-01");
        type(f.find<QLineEdit>("supplyIndexValue"), "5000");
        f.click("supplyIndexEnter");
        f.settle("Indexkorrektur bestätigt.");
        // 2026-01 was entered after 2026-02 yet comes first, so the series is kept in month order.
        QCOMPARE(f.supply.indexes().first().value, 5000.0);
        // Cleared with a key press because type() cannot empty a field. The value 5000 is still
        // valid, so the missing source is what gets this entry refused, and the series stays at
        // two months.
        f.find<QLineEdit>("supplyIndexSource")->selectAll();
        QTest::keyClick(f.find<QLineEdit>("supplyIndexSource"), Qt::Key_Backspace);
        type(f.find<QLineEdit>("supplyIndexMonth"), "2025-12");
        f.click("supplyIndexEnter");
        f.settle("Ungültiger, laufender oder doppelter BELIX-Monat: 2025-12");
        QCOMPARE(f.supply.indexes().size(), 2);
    }

    void editsTheWeights()
    {
        Fixture f;
        // Text order of the keys: 2025-12 before 2026-01.
        type(f.find<QLineEdit>("supplyWeightMonth"), "2025-12");
        type(f.find<QLineEdit>("supplyWeightValue"), "0,2");
        f.click("supplyWeightSet");
        QCoreApplication::processEvents();
        QCOMPARE(f.labels("supplyWeightKey").first(), QString("2025-12"));
        QCOMPARE(f.supply.config().weights.value("2025-12"), 0.2);
        // Overwriting an existing key, shown in its row.
        type(f.find<QLineEdit>("supplyWeightMonth"), "2026-01");
        type(f.find<QLineEdit>("supplyWeightValue"), "0");
        f.click("supplyWeightSet");
        // The config holds the new weight right after the click, without a save.
        QCOMPARE(f.supply.config().weights.value("2026-01"), 0.0);
        QCOMPARE(f.page->findChildren<QLineEdit*>("supplyWeight")[1]->text(), QString("0"));
        f.click("supplySave");
        f.settle("Verträge und BELIX lokal mit Vorversion gesichert.");

        type(f.find<QLineEdit>("supplyWeightMonth"), "2026-13");
        // Setting accepts month 13 and only the save refuses it, so the bad key stays in the
        // config until its row is removed.
        f.click("supplyWeightSet");
        f.click("supplySave");
        f.settle("Ungültiges Monatsgewicht.");
        // "2026-13" sorts behind the other keys, so its remove button is the last one.
        f.page->findChildren<QPushButton*>("supplyWeightRemove").last()->click();
        QVERIFY(!f.supply.config().weights.contains("2026-13"));
        f.click("supplySave");
        f.settle("Verträge und BELIX lokal mit Vorversion gesichert.");
        QLineEdit* first = f.page->findChildren<QLineEdit*>("supplyWeight").first();
        type(first, "-0,1");
        QCOMPARE(f.supply.config().weights.value("2025-12"), -0.1);
        f.click("supplySave");
        f.settle("Ungültiges Monatsgewicht.");
        // Back to a valid weight, so that the next refused save can come only from the threshold.
        // A weight may be 0, a threshold may not.
        type(first, "0");

        // A threshold of 0 is refused on saving.
        type(f.find<QLineEdit>("supplyNearZero"), "0");
        QCOMPARE(f.supply.config().nearZero, 0.0);
        f.click("supplySave");
        f.settle("Ungültige Lieferantenkonfiguration.");
    }

    void reviewsAFetchedFeed()
    {
        CociterFeed feed;
        feed.generated = "2026-04-02T06:00:00Z";
        feed.status = "ok";
        // The three months cover the three cases: 2026-01 equals the stored 70, 2026-02 differs
        // from the stored 95.5, and 2026-03 is not stored at all.
        feed.indexes = {month("2026-01", 70), month("2026-02", 97.25), month("2026-03", 60)};
        SupplyContract card = SupplyContract::cociter();
        card.cardMonth = "2026-04";
        card.components = card.components.mid(0, 3);
        feed.cards = {card};
        Fixture f({month("2026-01", 70), month("2026-02", 95.5)}, feed);
        QToolButton* review = f.find<QToolButton>("supplyReview");
        QVERIFY(review);
        QCOMPARE(review->text(), QString("Import prüfen · 2026-04-02T06:00:00Z"));
        review->click();
        QCoreApplication::processEvents();

        // A card of three components shows three sheets tied to its month.
        const QList<SupplyProposal*> sheets = f.page->findChildren<SupplyProposal*>();
        QCOMPARE(sheets.size(), 3);
        for (SupplyProposal* sheet : sheets)
            QCOMPARE(sheet->effective(), QString("2026-04-01"));
        QVERIFY(f.labels("supplyProposalCaption").first().contains(": bisher offen → neu "));
        // No active contract covers the card month: no confirmation is offered.
        for (QPushButton* confirm : f.page->findChildren<QPushButton*>("supplyProposalConfirm"))
            QVERIFY(!confirm->isVisibleTo(f.page.get()));
        // An active contract over the month offers it for network and tax rates only.
        SupplyConfig config = f.supply.config();
        // Activated and stretched over 2026, the contract covers the card month April. The sheets
        // found above are used again after this change, so they have to survive it.
        config.contracts.first().active = true;
        config.contracts.first().from = "2026-01-01";
        config.contracts.first().until = "2027-01-01";
        f.supply.setConfig(config);
        QCoreApplication::processEvents();
        for (SupplyProposal* sheet : sheets) {
            // Sheets come in the order of the card's components, so a sheet's position finds its
            // component.
            const SupplyComponent& component = card.components[sheets.indexOf(sheet)];
            QCOMPARE(sheet->findChild<QPushButton*>("supplyProposalConfirm")->isVisibleTo(f.page.get()),
                     SupplyStore::isStatutory(component));
        }
        config.contracts.first().active = false;
        f.supply.setConfig(config);

        // Only a month the series holds with another value is a correction.
        QCOMPARE(f.labels("supplyCorrectionText"), QStringList{"BELIX 2026-02: 95,50 → 97,250000"});
        f.click("supplyCorrectionAccept");
        f.settle("Indexkorrektur bestätigt.");
        QCoreApplication::processEvents();
        QVERIFY(f.labels("supplyCorrectionText").isEmpty());
        // The correction is gone, but the card is still to be imported, so the review stays on
        // offer.
        QVERIFY(f.find<QToolButton>("supplyReview"));

        const qsizetype contracts = f.supply.config().contracts.size();
        f.click("supplyReviewImport");
        f.settle("Verträge und BELIX lokal mit Vorversion gesichert.");
        QCOMPARE(f.supply.config().contracts.size(), contracts + 1);
        // Importing the same card again must add no second contract; the message points to adding
        // single rates to the existing one.
        f.click("supplyReviewImport");
        f.settle(
            "Tarifkarte bereits vorhanden. Einzelne Netz-/Steuersätze im bestehenden Vertrag mit eigener "
            "Gültigkeit ergänzen.");
        QCOMPARE(f.supply.config().contracts.size(), contracts + 1);

        const QString path = f.home + "/review.png";
        QVERIFY(f.find("supplyReviewSection")->grab().save(path));
        QVERIFY(QFileInfo(path).size() > 0);
    }
};

ENLUMO_TEST(SupplyEditorsTest)
#include "tst_SupplyEditors.moc"
