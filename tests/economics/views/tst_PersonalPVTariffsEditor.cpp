#include "EconomicsViewFixtures.h"
#include "core/MeterError.h"
#include "economics/PVEconomics.h"
#include "economics/views/PersonalPVTariffsEditor.h"
#include "support/TestRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTimeZone>
#include <QToolButton>

using namespace EconomicsViews;

namespace {

struct Editor
{
    StoreFixture fixture;
    PVInvestmentStore& store = *fixture.store;
    PersonalPVTariffsEditor view{store};

    explicit Editor(bool annual = true, const QList<PVPersonalTariff>& cards = {}) : fixture(annual, cards)
    {
        view.resize(760, 900);
        view.findChild<QToolButton*>("personalTariffsToggle")->click();
        view.show();
        QCoreApplication::processEvents();
    }
    QComboBox* period() const { return view.findChild<QComboBox*>("personalTariffPeriod"); }
    QPushButton* draft() const { return view.findChild<QPushButton*>("personalTariffDraft"); }
    QString title() const { return view.findChild<QToolButton*>("personalTariffsToggle")->text(); }
    QList<QGroupBox*> cards() const { return view.findChildren<QGroupBox*>("personalTariffCard"); }
    template <typename W = QLineEdit> W* in(int card, const QString& name) const
    {
        return cards().value(card)->findChild<W*>(name);
    }
    void choose(const QString& start) { period()->setCurrentIndex(period()->findText(start)); }
    // The valuation's own first step: the card check of the annual path.
    QString runError() const
    {
        try {
            PVEconomics::calculate(store.plants().first(), {}, *store.annual(), store.personal(), {},
                                   QDateTime(QDate(2026, 7, 1), QTime(0, 0), Qt::UTC));
        } catch (const MeterError& error) {
            return error.message();
        }
        return {};
    }
    QString saveMessage()
    {
        TestSupport::wait(store.save());
        return store.message();
    }
};

PVPersonalTariff confirmedCard(const QString& from, const QString& until)
{
    PVPersonalTariff card;
    card.from = from;
    card.until = until;
    card.source = "Vertrag 4711";
    card.confirmed = true;
    card.fixedGrossCT = 28;
    return card;
}

} // namespace

// The editor over the investment store with the shipped annual model and
// card files in the test's data folder.
class PersonalPVTariffsEditorTest : public QObject
{
    Q_OBJECT

private slots:
    void withoutAnnualModelOnlyThePlaceholderIsOffered()
    {
        Editor e(false);
        QVERIFY(!e.store.annual());
        QCOMPARE(e.period()->count(), 1);
        QCOMPARE(e.period()->itemText(0), QStringLiteral("Bitte wählen"));
        QVERIFY(!e.draft()->isEnabled());
        QCOMPARE(e.title(), QStringLiteral("Persönliche Tarifkarten · 0 bestätigt"));
    }

    void twoDraftsForOnePeriodAndTheCountFollowsConfirmation()
    {
        Editor e;
        QCOMPARE(e.period()->count(), 1 + e.store.annual()->contracts.size());
        QCOMPARE(e.period()->itemText(1), QStringLiteral("2020-08-01"));
        QVERIFY(!e.draft()->isEnabled());
        e.choose("2023-08-01");
        QVERIFY(e.draft()->isEnabled());
        e.draft()->click();
        e.draft()->click();

        const QList<PVPersonalTariff> cards = e.store.personal();
        QCOMPARE(cards.size(), 2);
        QVERIFY(cards[0].id != cards[1].id);
        for (const PVPersonalTariff& card : cards) {
            QCOMPARE(card.from, QStringLiteral("2023-08-01"));
            QCOMPARE(card.until, QStringLiteral("2024-08-01"));
            QCOMPARE(card.coefficient, 0.075);
            QVERIFY(!card.confirmed);
        }
        PVPersonalTariff::validate(cards); // drafts pass the check, overlapping or not
        QCOMPARE(e.period()->currentText(), QStringLiteral("2023-08-01"));
        QCOMPARE(e.cards().size(), 2);
        QCOMPARE(e.cards()[0]->title(), QStringLiteral("2023-08-01 – 2024-08-01"));
        QCOMPARE(e.in(0, "personalTariffFrom")->text(), QStringLiteral("2023-08-01"));
        QCOMPARE(e.in(0, "personalTariffUntil")->text(), QStringLiteral("2024-08-01"));
        QCOMPARE(e.in(0, "personalTariffFixed")->text(), QStringLiteral("0"));
        QCOMPARE(e.in(0, "personalTariffRenewable")->text(), QStringLiteral("2,968"));
        QCOMPARE(e.in(0, "personalTariffCap")->placeholderText(), QStringLiteral("kein Deckel"));
        QCOMPARE(e.title(), QStringLiteral("Persönliche Tarifkarten · 0 bestätigt"));

        type(e.in(1, "personalTariffSource"), "Vertrag 2023");
        e.in<QCheckBox>(1, "personalTariffConfirmed")->click();
        QVERIFY(e.store.personal()[1].confirmed);
        QCOMPARE(e.title(), QStringLiteral("Persönliche Tarifkarten · 1 bestätigt"));
        QCOMPARE(e.runError(), QString());
        screenshot(e.view, "personal-tariffs.png");
    }

    void aConfirmedCardWithoutSourceFailsTheRunAndTheSave()
    {
        Editor e;
        e.choose("2024-08-01");
        e.draft()->click();
        e.in<QCheckBox>(0, "personalTariffConfirmed")->click();
        const QString sentence = QStringLiteral("Persönliche Tarifkarte: Datum, Preis und Beleg prüfen.");
        QCOMPARE(e.runError(), sentence);
        QCOMPARE(e.saveMessage(), sentence);
        QVERIFY(!QFile::exists(e.fixture.data + "/" + PVInvestmentStore::personalFile));
    }

    void overlappingConfirmedCards()
    {
        Editor e(true, {confirmedCard("2024-01-01", "2025-01-01")});
        QCOMPARE(e.title(), QStringLiteral("Persönliche Tarifkarten · 1 bestätigt"));
        e.choose("2024-08-01");
        e.draft()->click();
        type(e.in(1, "personalTariffSource"), "Vertrag 2024");
        e.in<QCheckBox>(1, "personalTariffConfirmed")->click();
        const QString sentence = QStringLiteral("Bestätigte persönliche Tarife überschneiden sich.");
        QCOMPARE(e.runError(), sentence);
        QCOMPARE(e.saveMessage(), sentence);

        // Moving the second card's start past the first card's end mends it.
        QLineEdit* from = e.in(1, "personalTariffFrom");
        type(from, "2025-01-01");
        QCOMPARE(e.in(1, "personalTariffFrom"), from); // no rebuild while typing
        QCOMPARE(e.cards()[1]->title(), QStringLiteral("2025-01-01 – 2025-08-01"));
        QCOMPARE(e.runError(), QString());
        QCOMPARE(e.saveMessage(), QStringLiteral("Investitionen und Annahmen gespeichert."));
    }

    void capAndFloorAreOptional()
    {
        PVPersonalTariff card = confirmedCard("2024-01-01", "2025-01-01");
        card.capGrossCT = 40;
        Editor e(true, {card});
        QLineEdit* cap = e.in(0, "personalTariffCap");
        QCOMPARE(cap->text(), QStringLiteral("40"));
        type(cap, "");
        QCOMPARE(e.store.personal()[0].capGrossCT, std::nullopt);
        QCOMPARE(e.in(0, "personalTariffCap"), cap);

        type(e.in(0, "personalTariffFloor"), "12,5");
        QCOMPARE(e.store.personal()[0].floorGrossCT, 12.5);
        type(cap, "10");
        QCOMPARE(e.store.personal()[0].capGrossCT, 10.0);
        QCOMPARE(e.runError(), QStringLiteral("Persönliche Tarifkarte: Datum, Preis und Beleg prüfen."));
        type(e.in(0, "personalTariffFloor"), "");
        QCOMPARE(e.store.personal()[0].floorGrossCT, std::nullopt);
        QCOMPARE(e.runError(), QString());
    }

    void theIndexedToggleHidesButKeepsTheFormulaValues()
    {
        Editor e;
        e.choose("2020-08-01");
        e.draft()->click();
        auto* indexed = e.in<QCheckBox>(0, "personalTariffIndexed");
        QVERIFY(!e.in(0, "personalTariffCoefficient")->isVisibleTo(&e.view));
        QVERIFY(e.in(0, "personalTariffFixed")->isVisibleTo(&e.view));
        indexed->click();
        QVERIFY(e.store.personal()[0].indexed);
        QVERIFY(e.in(0, "personalTariffCoefficient")->isVisibleTo(&e.view));
        QVERIFY(!e.in(0, "personalTariffFixed")->isVisibleTo(&e.view));
        QCOMPARE(e.in(0, "personalTariffVat")->placeholderText(), QStringLiteral("0,06"));
        type(e.in(0, "personalTariffCoefficient"), "0,11");
        type(e.in(0, "personalTariffVat"), "0,21");
        type(e.in(0, "personalTariffConstant"), "no number"); // ignored, the value stays

        indexed->click();
        const PVPersonalTariff card = e.store.personal()[0];
        QVERIFY(!card.indexed);
        QCOMPARE(card.coefficient, 0.11);
        QCOMPARE(card.vat, 0.21);
        QCOMPARE(card.constantNetCT, 5.0);
        QVERIFY(!e.in(0, "personalTariffCoefficient")->isVisibleTo(&e.view));
        QCOMPARE(e.in(0, "personalTariffCoefficient")->text(), QStringLiteral("0,11"));
    }

    void builtBeforeTheLoadItFollowsTheStore()
    {
        const QString home = TestSupport::useFreshHome();
        put(home + "/data/" + PVInvestmentStore::personalFile,
            QJsonDocument(QJsonArray{confirmedCard("2024-01-01", "2025-01-01").toJson()}).toJson());
        PVInvestmentStore store(home + "/data");
        PersonalPVTariffsEditor view(store);
        auto* period = view.findChild<QComboBox*>("personalTariffPeriod");
        QCOMPARE(period->count(), 1);
        TestSupport::wait(store.load());
        QCOMPARE(period->count(), 1 + store.annual()->contracts.size());
        QCOMPARE(view.findChildren<QGroupBox*>("personalTariffCard").size(), 1);
        QCOMPARE(view.findChild<QToolButton*>("personalTariffsToggle")->text(),
                 QStringLiteral("Persönliche Tarifkarten · 1 bestätigt"));
    }

    void removingOneCardOfSeveral()
    {
        Editor e(true, {confirmedCard("2022-01-01", "2023-01-01"), confirmedCard("2023-01-01", "2024-01-01"),
                        confirmedCard("2024-01-01", "2025-01-01")});
        const QList<PVPersonalTariff> before = e.store.personal();
        QCOMPARE(e.cards().size(), 3);
        e.in<QPushButton>(1, "personalTariffRemove")->click();
        QCoreApplication::processEvents();
        QCOMPARE(e.store.personal(), (QList<PVPersonalTariff>{before[0], before[2]}));
        QCOMPARE(e.cards().size(), 2);
        QCOMPARE(e.cards()[1]->title(), QStringLiteral("2024-01-01 – 2025-01-01"));
        QCOMPARE(e.title(), QStringLiteral("Persönliche Tarifkarten · 2 bestätigt"));
    }
};

ENLUMO_TEST(PersonalPVTariffsEditorTest)
#include "tst_PersonalPVTariffsEditor.moc"
