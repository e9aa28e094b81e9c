/*
 * Drives a SupplyView page over a SupplyStore and a PlanningStore whose files lie in a fresh home
 * folder. Each test makes its own Fixture and picks the order of its calls: show before load to
 * watch the page follow the load, load before show to start from filled stores. Edits go in as
 * clicks, key presses or emitted signals, and the checks read both the widgets and the stores'
 * configs, because the page writes there while the user types. Files a test plants in the data
 * folder must be written before load.
 */
#include "feeds/ConnectionPreferences.h"
#include "feeds/ConnectionSettings.h"
#include "feeds/FeedNetwork.h"
#include "planning/PlanningStore.h"
#include "planning/views/AdvancePaymentsEditor.h"
#include "supply/SupplyDisk.h"
#include "supply/SupplyFixtures.h"
#include "supply/SupplyStore.h"
#include "supply/views/SupplyView.h"
#include "support/Await.h"
#include "support/LocalHttpPeer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/WidgetTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// Leaves out labels hidden somewhere below root. isVisibleTo judges as if root itself were shown,
// so the result does not depend on root being on screen.
QStringList texts(QWidget* root)
{
    // Rows added to a shown page are shown by a queued call.
    QCoreApplication::processEvents();
    QStringList result;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root))
            result.append(label->text());
    }
    return result;
}

// Searches one label at a time, so a sentence spread over two labels is not found. Going through
// texts, it also lets pending events run first.
bool shows(QWidget* root, const QString& part)
{
    for (const QString& text : texts(root)) {
        if (text.contains(part))
            return true;
    }
    return false;
}

void put(const QString& path, const QByteArray& bytes)
{
    // QFile::open creates no folders, and the data folder may not exist before the first save.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The order of the members matters: the paths come first because both stores are built from them,
// and page comes last so that it is destroyed before the stores it works on.
struct Fixture
{
    QString home = TestSupport::useFreshHome();
    QString data = home + "/data";
    SupplyStore supply{std::make_unique<SupplyDisk>(data), data + "/no-seeds"};
    PlanningStore planning{data};
    std::unique_ptr<SupplyView> page;

    // Builds the page on the stores as they are now, loaded or not, and returns once the forms of
    // closed contracts exist too. The factory lambda captures this, so the Fixture has to stay in
    // place while the page lives.
    void show()
    {
        page = std::make_unique<SupplyView>(
            supply, [this](QWidget* parent) { return new AdvancePaymentsEditor(planning, parent); });
        page->resize(900, 1400);
        page->show();
        built();
    }
    // Closed contracts get their forms a turn of the event loop later.
    void built() { QTRY_VERIFY(page->contractsBuilt()); }
    // Blocks until both loads have ended, running the event loop meanwhile, so a page that is
    // already shown can react. An exception from either load is rethrown here and ends the test.
    void load()
    {
        TestSupport::wait(planning.load());
        TestSupport::wait(supply.load({}, {}));
    }
    // Gives the first match in the page, hidden widgets included. Names such as componentValue
    // occur once per component, so tests that need a certain one use findChildren or search below
    // that component. For an unknown name it logs the name and returns null.
    template <typename W = QWidget> W* find(const QString& name) const
    {
        W* widget = page->findChild<W*>(name);
        if (!widget)
            qWarning("no %s", qPrintable(name));
        return widget;
    }
};

} // namespace

// The tests share no Fixture and can run in any order. Only busyWhileFetching changes process-wide
// connection settings, and it puts the defaults back at its end.
class SupplyViewTest : public QObject
{
    Q_OBJECT

private slots:
    // The page is shown on stores that have loaded nothing yet, so what appears afterwards must
    // come from the page reacting to the load.
    void actionRowFollowsTheLoad()
    {
        Fixture f;
        f.show();
        // Before the load a save would do nothing: the row is disabled.
        QVERIFY(!f.find("supplyActions")->isEnabled());
        QVERIFY(f.page->expandedContracts().isEmpty());
        f.load();
        QVERIFY(f.find("supplyActions")->isEnabled());
        // Ready after appearance: the only (inactive) contract opens, and the hint shows.
        QCOMPARE(f.page->expandedContracts().size(), 1);
        QVERIFY(f.page->expandedContracts().contains(f.supply.config().contracts.first().id));
        QVERIFY(f.find("supplyHintRow")->isVisibleTo(f.page.get()));
        QVERIFY(shows(f.page.get(), "Noch kein veröffentlichter BELIX gespeichert."));
        // This sentence belongs to the case where an index month is stored, which latestIndexBox
        // checks.
        QVERIFY(!shows(f.page.get(), " liegt noch kein abgeschlossener Monatswert vor."));
        QVERIFY(!f.find("supplyPending")->isVisibleTo(f.page.get()));

        // The template button appends one more inactive template per press, unsaved.
        f.find<QPushButton>("supplyAddTemplate")->click();
        // Two presses give two new contracts whose ids can be compared. With the one from the load
        // that makes three, and the new ones start closed, so the number of expanded contracts
        // stays at one.
        f.find<QPushButton>("supplyAddTemplate")->click();
        const QList<SupplyContract>& contracts = f.supply.config().contracts;
        QCOMPARE(contracts.size(), 3);
        QVERIFY(contracts[1].id != contracts[2].id && !contracts[2].active);
        QCOMPARE(f.page->findChildren<QToolButton*>("supplyContract").size(), 3);
        QCOMPARE(f.page->expandedContracts().size(), 1);
    }

    // The rows come from SupplyFixtures; their column built names the moment of the load at which
    // the page is made.
    void followsTheLoad_data() { SupplyFixtures::loadMoments(); }
    void followsTheLoad()
    {
        // Built at any moment of the load, the page ends up with the stored
        // contracts, the active one open, no next-step hint and its actions usable.
        QFETCH(QString, built);
        // The Fixture's own store only prepares the files: it saves the contract a load without
        // files brings plus an active one. A second store then reads them back under the page
        // being tested.
        Fixture f;
        f.load();
        SupplyConfig config = f.supply.config();
        const SupplyContract active = SupplyFixtures::contract("2025-01-01", "2026-01-01");
        config.contracts.append(active);
        f.supply.setConfig(config);
        TestSupport::wait(f.supply.save());

        auto disk = std::make_unique<SupplyFixtures::HeldDisk>(f.data, built);
        // Moving the unique_ptr into the store leaves the disk object at its address, so this
        // reference still steers it afterwards.
        SupplyFixtures::HeldDisk& held = *disk;
        SupplyStore later(std::move(disk), f.data + "/no-seeds");
        // Handed over as a function so that loadBuilding can make the page in the middle of the
        // load. The page works on later, not on the Fixture's supply store.
        const auto build = [&] {
            f.page = std::make_unique<SupplyView>(
                later, [&f](QWidget* parent) { return new AdvancePaymentsEditor(f.planning, parent); });
            f.page->resize(900, 1400);
            f.page->show();
        };
        SupplyFixtures::loadBuilding(later, held, built, build);
        QCoreApplication::processEvents();
        QStringList titles;
        for (QToolButton* toggle : f.page->findChildren<QToolButton*>("supplyContract")) {
            // Only toggles that would show count, so a row that is still hidden makes the
            // comparison fail.
            if (toggle->isVisibleTo(f.page.get()))
                titles.append(toggle->accessibleName());
        }
        // The titles keep the stored order: the active contract was appended, so it comes second
        // although it is the open one.
        QCOMPARE(titles, QStringList({"COCITER · 2026-07-01 – 2027-07-01 · Entwurf",
                                      "Test · 2025-01-01 – 2026-01-01 · aktiv"}));
        QCOMPARE(f.page->expandedContracts(), QSet<QUuid>{active.id});
        QVERIFY(!f.find("supplyHintRow")->isVisibleTo(f.page.get()));
        QVERIFY(f.find("supplyActions")->isEnabled());
        f.built();
        // The page must go before this function returns. It uses later, a local declared after f
        // and so destroyed before it; left in the Fixture, the page would outlive its store.
        f.page.reset();
    }

    void aFailedLoadDisablesTheActions()
    {
        Fixture f;
        // load still returns normally for this file: the failure is expected in the store's
        // message, not as an exception. Since show comes after it, the page has to take the failed
        // state from the store rather than from a change it witnessed.
        put(f.data + "/supply-contracts.json", "broken");
        f.load();
        f.show();
        QVERIFY(!f.find("supplyActions")->isEnabled());
        QVERIFY(f.find<QLabel>("supplyMessage")->text().startsWith("Lieferantendaten nicht lesbar"));
    }

    void latestIndexBox_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("link");
        QTest::newRow("https") << "https://example.invalid/belix" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://example.invalid/belix" << false;
        QTest::newRow("http") << "http://example.invalid/belix" << false;
        QTest::newRow("no address") << "Manuell geprüft" << false;
    }
    void latestIndexBox()
    {
        QFETCH(QString, source);
        QFETCH(bool, link);
        Fixture f;
        // Two months are stored so that the box has to choose: 2026-09 must win over 2026-08.
        put(f.data + "/index-series.json",
            QJsonDocument(SupplyIndexes::toJson({{"2026-08", 81.5, "x", "2026-09-02", true},
                                                 {"2026-09", 1234.567, source, "2026-10-02", false}}))
                .toJson());
        f.load();
        f.show();
        // Index values are rounded to two decimals here, so 1234.567 reads 1.234,57; supplyNumber
        // would allow up to five.
        QCOMPARE(f.find<QLabel>("supplyLatestValue")->text(), QString("2026-09: 1.234,57 €/MWh"));
        QCOMPARE(f.find<QLabel>("supplyLatestRetrieved")->text(),
                 QString("Quellabruf des Werts: 2026-10-02"));
        // Without a link the label must not exist at all; a hidden one would fail this check.
        QCOMPARE(f.page->findChild<QLabel*>("supplyLatestSource") != nullptr, link);
        QVERIFY(!f.page->findChild<QLabel*>("supplyLatestChecked"));
        QVERIFY(shows(f.page.get(), " liegt noch kein abgeschlossener Monatswert vor."));
    }

    void busyWhileFetching()
    {
        Fixture f;
        LocalHttpPeer peer;
        // The shared network object and the installed settings have to be in place before the
        // click, because the fetch starts from there.
        FeedNetwork::shared().setSslConfiguration(peer.clientConfiguration());
        ConnectionSettings settings;
        settings.urls.insert("cociter", peer.url("/cociter.json").toString());
        ConnectionPreferences::install(settings);
        // The 503 answer makes the fetch fail, which leads to the message compared at the end.
        peer.serve("/cociter.json", 503, "", 1500);
        f.load();
        f.show();
        QVERIFY(!f.find("supplyBusy")->isVisibleTo(f.page.get()));
        f.find<QPushButton>("supplyFetch")->click();
        // No event loop runs between the click and this check, so the store has to be busy before
        // the click handler returns. Fetching blocks only the fetch button; saving stays possible.
        QVERIFY(f.supply.busy());
        QVERIFY(!f.find<QPushButton>("supplyFetch")->isEnabled());
        QVERIFY(f.find<QPushButton>("supplySave")->isEnabled());
        QVERIFY(f.find("supplyBusy")->isVisibleTo(f.page.get()));
        QTRY_VERIFY_WITH_TIMEOUT(!f.supply.busy(), 20000);
        QVERIFY(f.find<QPushButton>("supplyFetch")->isEnabled());
        QCOMPARE(f.find<QLabel>("supplyMessage")->text(),
                 QString("COCITER-Collector nicht erreichbar. Lokale Daten bleiben erhalten."));
        // The installed settings outlast this test while the peer does not, so the defaults are
        // put back.
        ConnectionPreferences::install(ConnectionSettings());
    }

    void paymentsAreEditedRemovedByIdAndSaved()
    {
        Fixture f;
        f.load();
        f.show();
        f.find<QPushButton>("supplyAddPayment")->click();
        f.find<QPushButton>("supplyAddPayment")->click();
        QCOMPARE(f.planning.config().payments.size(), 2);
        // Fields are found in the order of the payments, so amounts[0] edits payments[0].
        QList<QLineEdit*> amounts = f.page->findChildren<QLineEdit*>("supplyPaymentAmount");
        QCOMPARE(amounts.size(), 2);
        amounts[0]->setFocus();
        amounts[0]->clear();
        // Keys are typed one by one and each may update the store. The grouping dot is accepted:
        // 1.234,5 is stored as 1234.5, and the x typed next makes 1.234,5x, which is no number.
        QTest::keyClicks(amounts[0], "1.234,5");
        QCOMPARE(f.planning.config().payments[0].amount, 1234.5);
        // Text that is no number keeps the last valid amount; the field keeps its focus.
        QTest::keyClicks(amounts[0], "x");
        QCOMPARE(f.planning.config().payments[0].amount, 1234.5);
        // The same pointer shows that typing did not rebuild the rows, which would have cost the
        // field its focus.
        QCOMPARE(f.page->findChildren<QLineEdit*>("supplyPaymentAmount").first(), amounts[0]);

        // Two payments sharing an id go together; the other stays.
        PlanningConfig config = f.planning.config();
        // With payments A and B the list becomes A, B, A. Removing the first row takes out both A
        // entries and leaves B, which is config.payments[1].
        config.payments.append(config.payments[0]);
        f.planning.setConfig(config);
        // Looked up only now, because setConfig may have replaced the rows.
        f.page->findChildren<QPushButton*>("supplyPaymentRemove").first()->click();
        QCOMPARE(f.planning.config().payments.size(), 1);
        QCOMPARE(f.planning.config().payments[0].id, config.payments[1].id);

        f.find<QPushButton>("supplySavePayments")->click();
        // The planning page around this one shows the planning store's message.
        QTRY_COMPARE_WITH_TIMEOUT(f.planning.message(), QString("Planung gespeichert."), 10000);
    }

    void contractEditorEditsTheStore()
    {
        Fixture f;
        f.load();
        f.show();
        // The editor is there without a click, because a lone inactive contract opens by itself.
        QWidget* editor = f.find("contractEditor");
        QVERIFY(editor && editor->isVisibleTo(f.page.get()));
        const QUuid id = f.supply.config().contracts.first().id;
        // Returns a fresh copy at each call, so every check sees the store as it is at that
        // moment. Changing the copy would not change the store.
        const auto contract = [&] { return f.supply.config().contracts.first(); };
        const qsizetype before = contract().components.size();

        // An added component takes the contract's dates and the defaults.
        editor->findChild<QPushButton*>("contractAddComponent")->click();
        // New rows become visible through a queued call, so the event loop needs a turn before
        // widgets are examined.
        QCoreApplication::processEvents();
        QCOMPARE(contract().components.size(), before + 1);
        const SupplyComponent added = contract().components.last();
        QCOMPARE(added.from, contract().from);
        QCOMPARE(added.until, contract().until);
        QVERIFY(added.kind == SupplyKind::kWh && added.category == SupplyCategory::energy);
        QCOMPARE(added.register_, QString("Eintarif"));
        QVERIFY(added.inclusive && added.vat == 0.06 && !added.value);
        QList<QToolButton*> groups = editor->findChildren<QToolButton*>("contractComponent");
        QCOMPARE(groups.size(), before + 1);
        // The new component has no name and no value, so its title starts with the separator and
        // shows offen for the price.
        QCOMPARE(groups.last()->text(), QString(" · offen €/kWh"));

        // Switching to indexed shows the formula row with the stored coefficient; back hides it and keeps it.
        QWidget* content = groups.last()->parentWidget();
        QComboBox* kind = content->findChild<QComboBox*>("componentKind");
        QWidget* formula = content->findChild<QWidget*>("componentFormula");
        groups.last()->click();
        QVERIFY(!formula->isVisibleTo(content));
        kind->setCurrentText("Indexiert (ct/kWh)");
        // setCurrentText changes the box without emitting textActivated, which Qt sends only for a
        // choice by the user. The test therefore emits it by hand, and so it does on the way back.
        emit kind->textActivated("Indexiert (ct/kWh)");
        QVERIFY(formula->isVisibleTo(content));
        QCOMPARE(content->findChild<QLineEdit*>("componentCoefficient")->text(), QString("0,075"));
        QCOMPARE(content->findChild<QLineEdit*>("componentCap")->text(), QString());
        emit kind->textActivated("€/kWh");
        QVERIFY(!formula->isVisibleTo(content));
        QCOMPARE(contract().components.last().coefficient, 0.075);

        // Typing goes to the store at once; the field keeps its focus; the title follows.
        QLineEdit* value = content->findChild<QLineEdit*>("componentValue");
        value->setFocus();
        QTest::keyClicks(value, "0,25");
        QCOMPARE(contract().components.last().value, std::optional<double>(0.25));
        QCOMPARE(editor->findChildren<QLineEdit*>("componentValue").last(), value);
        QCOMPARE(groups.last()->text(), QString(" · 0,25 €/kWh"));
        // The field now holds 0,25x, which is no number, so the last valid value stays.
        QTest::keyClicks(value, "x");
        QCOMPARE(contract().components.last().value, std::optional<double>(0.25));
        value->clear();
        // clear() emits textChanged but not textEdited, so the edit signal is sent by hand. An
        // empty field is not treated like unreadable text: it removes the value, and the price is
        // open again.
        emit value->textEdited(QString());
        QVERIFY(!contract().components.last().value);

        // The template's tiered component shows its tier rows; emptying the tier hides them.
        const auto tiered =
            std::find_if(contract().components.cbegin(), contract().components.cend(),
                         [](const SupplyComponent& c) { return c.annualTierKWh.has_value(); });
        if (tiered != contract().components.cend()) {
            // The position is kept as an index because it also picks the matching toggle from
            // groups, and it is needed again after the edit below.
            const qsizetype at = tiered - contract().components.cbegin();
            QWidget* tierContent = groups[at]->parentWidget();
            QWidget* tier = tierContent->findChild<QWidget*>("componentTier");
            QVERIFY(tier->isVisibleTo(tierContent));
            QLineEdit* tierField = tierContent->findChild<QLineEdit*>("componentTierKWh");
            tierField->clear();
            emit tierField->textEdited(QString());
            QVERIFY(!tier->isVisibleTo(tierContent));
            QVERIFY(!contract().components[at].annualTierKWh);
        }

        // Removing a component keeps the others in order.
        QList<QUuid> order;
        for (const SupplyComponent& c : contract().components)
            order.append(c.id);
        // The first component goes, so the expected order is the old list of ids without its head.
        // Comparing ids rather than counts also catches a wrong component being removed.
        groups.first()->parentWidget()->findChild<QPushButton*>("componentRemove")->click();
        QCoreApplication::processEvents();
        order.removeFirst();
        QList<QUuid> now;
        for (const SupplyComponent& c : contract().components)
            now.append(c.id);
        QCOMPARE(now, order);

        // An invalid day key is taken by the editor; only saving refuses it.
        QLineEdit* from = editor->findChild<QLineEdit*>("contractFrom");
        from->clear();
        // The month lacks its leading zero, so this is no valid day key. The store and the title
        // still follow the typing, and the contract keeps its id.
        QTest::keyClicks(from, "2026-7-01");
        QCOMPARE(contract().from, QString("2026-7-01"));
        QCOMPARE(contract().id, id);
        QVERIFY(f.find<QToolButton>("supplyContract")->text().contains("2026-7-01"));
        f.find<QPushButton>("supplySave")->click();
        // The refusal is read from the store's message, and the check polls because the message
        // may arrive after the click has returned.
        QTRY_COMPARE_WITH_TIMEOUT(f.supply.message(), QString("Vertragsdaten ungültig (Ende exklusiv)."),
                                  10000);
    }

    // Filled fields are read by their label's words, or by the placeholder's
    // where that is all they show.
    void fieldsAreReadByWhatNamesThem_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("name");
        QTest::newRow("supplier") << "contractSupplier"
                                  << "Lieferant";
        QTest::newRow("product") << "contractProduct"
                                 << "Produkt";
        QTest::newRow("card month") << "contractCardMonth"
                                    << "Tarifkarte YYYY-MM";
        QTest::newRow("from") << "contractFrom"
                              << "Von";
        QTest::newRow("until") << "contractUntil"
                               << "Bis exklusiv";
        QTest::newRow("house kVA") << "contractHouseKVA"
                                   << "Haus kVA";
        QTest::newRow("component code") << "componentCode"
                                        << "Kennung (gleiche bei Tarifänderung)";
        QTest::newRow("VAT") << "componentVat"
                             << "MwSt. als Anteil";
        QTest::newRow("coefficient") << "componentCoefficient"
                                     << "BELIX-Koeffizient";
        QTest::newRow("cap") << "componentCap"
                             << "Deckel brutto ct/kWh";
        QTest::newRow("quota") << "componentQuota"
                               << "Zertifikatsquote als Anteil";
        QTest::newRow("tier") << "componentTierKWh"
                              << "Jahresstaffel bis kWh";
        QTest::newRow("above the tier") << "componentUpperTier"
                                        << "Preis oberhalb €/kWh";
        QTest::newRow("near zero") << "supplyNearZero"
                                   << "Saldo-Kennzahl erst ab kWh";
    }
    void fieldsAreReadByWhatNamesThem()
    {
        QFETCH(QString, field);
        QFETCH(QString, name);
        Fixture f;
        f.load();
        f.show();
        // The lookup also finds hidden fields, so the formula and tier fields can be checked
        // without opening their component or switching its kind.
        auto* edit = f.find<QLineEdit>(field);
        QVERIFY(edit);
        // A filled field no longer displays its placeholder, yet its name must stay the same. The
        // text itself does not matter.
        edit->setText(QStringLiteral("1"));
        QCOMPARE(spokenName(edit), name);
    }

    void typingStaysFastWithManyContracts()
    {
        Fixture f;
        f.load();
        SupplyConfig config = f.supply.config();
        config.contracts.clear();
        for (int i = 0; i < 30; ++i) {
            SupplyContract contract = SupplyContract::cociter();
            // Fills each contract up to 12 components, whatever number the template brings, giving
            // 30 × 12 = 360.
            while (contract.components.size() < 12)
                contract.components.append(SupplyComponent());
            config.contracts.append(contract);
        }
        f.supply.setConfig(config);
        // show waits until the forms of all closed contracts are built, so that work is over
        // before the timer starts and before the fields are counted.
        f.show();
        QCoreApplication::processEvents();
        QLineEdit* name = f.page->findChildren<QLineEdit*>("componentName").first();
        const qsizetype fields = f.page->findChildren<QLineEdit*>().size();
        QElapsedTimer timer;
        timer.start();
        // Five keys share the 2500 ms, about half a second each.
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(name, Qt::Key_A);
        // Nothing is rebuilt on a keystroke. The time bound is loose so a busy
        // machine does not fail it; a rebuild of 360 components would.
        QCOMPARE(f.page->findChildren<QLineEdit*>().size(), fields);
        QCOMPARE(f.page->findChildren<QLineEdit*>("componentName").first(), name);
        QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
        // Only the last five characters are compared, since the component may already have had a
        // name.
        QCOMPARE(f.supply.config().contracts.first().components.first().name.right(5), QString("aaaaa"));
    }

    // Checks only that the page can be painted into a file that is not empty; the picture is not
    // compared with anything. It lies in the test's own home folder.
    void rendersToPng()
    {
        Fixture f;
        f.load();
        f.show();
        const QString path = f.home + "/supply.png";
        QVERIFY(f.page->grab().save(path));
        QVERIFY(QFileInfo(path).size() > 0);
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so the moc output has to be included after
// it.
ENLUMO_TEST(SupplyViewTest)
#include "tst_SupplyView.moc"
