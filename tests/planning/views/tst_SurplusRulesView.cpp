/*
 * Operates the surplus rules page through its widgets and compares three results: the simulation
 * text, the configuration held by the PlanningStore, and the bytes of planning.json. An edit
 * reaches the store and the simulation at once, but the file changes only after the save button,
 * and not when the rules are refused. Each test that needs the page builds its own Fixture, which
 * writes the file, loads the store from it and then creates the page on both stores.
 */
#include "insights/InsightsStore.h"
#include "planning/PlanningStore.h"
#include "planning/views/SurplusRulesView.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace {

// Compared word for word with the store's message after a refused save.
const QString invalid =
    QStringLiteral("Ungültige Planungsdaten. Datumsangaben, Beträge und Zeitgrenzen prüfen.");

QString planningPath()
{
    return Paths::dataDirectory() + QStringLiteral("/planning.json");
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so callers cannot tell the two apart.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A loaded planning store without rules, insights with two profiles, and the page.
struct Fixture
{
    // Members are destroyed in reverse order, so the page goes before the two stores it was built
    // on. Keep the view last.
    std::unique_ptr<PlanningStore> planning;
    std::unique_ptr<InsightsStore> insights;
    std::unique_ptr<SurplusRulesView> view;

    Fixture()
    {
        const QString folder = TestSupport::useFreshHome() + QStringLiteral("/data");
        QDir().mkpath(Paths::dataDirectory());
        PlanningConfig config;
        config.applyConfirmedPlantRatings();
        // The file has to be on disk before load() runs, and load() has to finish before the page
        // is built, so the page starts from a known configuration without rules.
        AtomicFile::write(planningPath(), config.encoded());
        planning = std::make_unique<PlanningStore>();
        TestSupport::wait(planning->load());
        QDir().mkpath(folder);
        insights = std::make_unique<InsightsStore>(folder);
        InsightsConfig settings = insights->config();
        // These two profiles fill the device picker after its "Wählen" entry, which puts the
        // boiler at index 1 and the pool pump at index 2.
        settings.profiles = {DeviceProfile(QStringLiteral("tapo:boiler"), QStringLiteral("Boiler")),
                             DeviceProfile(QStringLiteral("tapo:pool"), QStringLiteral("Poolpumpe"))};
        insights->setConfig(settings);
        view = std::make_unique<SurplusRulesView>(*planning, *insights);
        // A fixed clock keeps the results independent of when the tests run.
        view->setClock([] { return QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC); });
        view->resize(820, 900);
    }

    QList<QGroupBox*> groups() const
    {
        // Tests take the first entry as the box of the first rule, so the boxes must be found in
        // the order of the rules.
        QList<QGroupBox*> shown;
        for (QGroupBox* group : view->findChildren<QGroupBox*>(QStringLiteral("surplusRule")))
            if (group->parent())
                shown << group;
        return shown;
    }
    QString simulation() const
    {
        return view->findChild<QLabel*>(QStringLiteral("surplusSimulationLines"))->text();
    }
    void click(const QString& name) const { view->findChild<QPushButton*>(name)->click(); }
    void saveAndWait() const
    {
        const QString before = planning->message();
        // The message is emptied first, otherwise the text of an earlier save would end the wait
        // below at once.
        planning->setMessage(QString());
        click(QStringLiteral("saveSurplusRules"));
        // On a timeout the macro marks the test as failed and returns from this helper only; the
        // calling test runs on.
        QTRY_VERIFY_WITH_TIMEOUT(!planning->message().isEmpty(), 10000);
        Q_UNUSED(before);
    }
};

void type(QLineEdit* edit, const QString& text)
{
    // The first key replaces the selection, and each further key is an edit of its own: "1000"
    // passes through 1, 10 and 100. An empty text sends no key and leaves the old content in
    // place.
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

} // namespace

class SurplusRulesViewTest : public QObject
{
    Q_OBJECT

private slots:
    void numbersShowInGermanWithoutLosingDigits_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 1500.0 << "1500";
        QTest::newRow("fraction") << 0.1 << "0,1";
        // Six significant digits, Qt's default for doubles, would shorten this to 1234,57.
        QTest::newRow("many digits") << 1234.5678901 << "1234,5678901";
        QTest::newRow("negative") << -2000.5 << "-2000,5";
    }
    void numbersShowInGermanWithoutLosingDigits()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(SurplusRulesView::numberText(value), text);
        // The way back must return the same number, so showing a value and reading it again
        // changes nothing.
        QCOMPARE(SurplusRulesView::readNumber(text), std::optional<double>(value));
    }

    void withoutRulesOnlyTheFixedPartsShow()
    {
        Fixture f;
        // Without show() the label would count as invisible whatever its own state, and the check
        // below would prove nothing.
        f.view->show();
        QVERIFY(f.groups().isEmpty());
        QVERIFY(!f.view->findChild<QLabel*>(QStringLiteral("surplusSimulationLines"))->isVisible());
        QCOMPARE(f.view->findChild<QLabel*>(QStringLiteral("surplusLockedText"))->text(),
                 QStringLiteral("Automatische Schaltung gesperrt: kein aktueller Netzzähler vorhanden"));
        QCOMPARE(f.view->findChild<QLineEdit*>(QStringLiteral("simulatedSurplus"))->text(),
                 QStringLiteral("2000"));
    }

    void aNewRuleIsLockedThenSwitchesOnThenWaits()
    {
        Fixture f;
        f.click(QStringLiteral("addSurplusRule"));
        QCOMPARE(f.groups().size(), 1);
        // A new rule starts disabled, which alone locks it. The seconds are shown with two
        // decimals.
        QCOMPARE(f.simulation(),
                 QStringLiteral("Neue Regel: Gesperrt nach 120,00 stabilen Sekunden – Simulation"));
        QGroupBox* group = f.groups().constFirst();
        QCOMPARE(group->findChild<QLineEdit*>(QStringLiteral("ruleOnWatts"))->text(), QStringLiteral("1500"));
        auto* picker = group->findChild<QComboBox*>(QStringLiteral("ruleDevice"));
        QCOMPARE(picker->count(), 3);
        QCOMPARE(picker->itemText(0), QStringLiteral("Wählen"));
        QCOMPARE(picker->currentIndex(), 0);

        // No device chosen: the device is not tested.
        group->findChild<QCheckBox*>(QStringLiteral("ruleEnabled"))->click();
        QVERIFY(f.planning->config().surplusRules.constFirst().enabled);
        // The page starts with a simulated surplus of 2000, which is above the rule's switch-on
        // value of 1500.
        QCOMPARE(f.simulation(),
                 QStringLiteral("Neue Regel: Einschalten nach 120,00 stabilen Sekunden – Simulation"));

        auto* simulated = f.view->findChild<QLineEdit*>(QStringLiteral("simulatedSurplus"));
        // 1000 is below 1500, so the same enabled rule now waits.
        type(simulated, QStringLiteral("1000"));
        QCOMPARE(f.view->simulated(), 1000.0);
        QCOMPARE(f.simulation(),
                 QStringLiteral("Neue Regel: Warten nach 120,00 stabilen Sekunden – Simulation"));
        // Import instead of surplus never switches on.
        type(simulated, QStringLiteral("-3000"));
        QCOMPARE(f.simulation(),
                 QStringLiteral("Neue Regel: Warten nach 120,00 stabilen Sekunden – Simulation"));
        // Text that is no number leaves the simulated value alone.
        type(simulated, QStringLiteral("viel"));
        QCOMPARE(f.view->simulated(), -3000.0);
    }

    void typingEditsTheRuleInPlace()
    {
        Fixture f;
        f.click(QStringLiteral("addSurplusRule"));
        // These pointers stay in use while typing. If an edit rebuilt the box, they would dangle
        // and the user would lose the cursor after one key.
        QGroupBox* group = f.groups().constFirst();
        auto* name = group->findChild<QLineEdit*>(QStringLiteral("ruleName"));
        auto* stable = group->findChild<QLineEdit*>(QStringLiteral("ruleStableSeconds"));
        type(name, QStringLiteral("Boiler"));
        type(stable, QStringLiteral("90,5"));
        // The same group and fields take every key.
        QCOMPARE(f.groups(), QList<QGroupBox*>{group});
        QCOMPARE(group->findChild<QLineEdit*>(QStringLiteral("ruleName")), name);
        // A copy taken after both edits; later checks ask the store again.
        const SurplusRule rule = f.planning->config().surplusRules.constFirst();
        QCOMPARE(rule.name, QStringLiteral("Boiler"));
        QCOMPARE(rule.stableSeconds, 90.5);
        QCOMPARE(f.simulation(),
                 QStringLiteral("Boiler: Gesperrt nach 90,50 stabilen Sekunden – Simulation"));
        // Text that is no number keeps the value.
        type(stable, QStringLiteral("abc"));
        QCOMPARE(f.planning->config().surplusRules.constFirst().stableSeconds, 90.5);

        auto* picker = group->findChild<QComboBox*>(QStringLiteral("ruleDevice"));
        picker->setCurrentIndex(2);
        // setCurrentIndex() does not emit activated, which Qt reserves for a choice by the user,
        // so the test emits it itself.
        emit picker->activated(2);
        QCOMPARE(f.planning->config().surplusRules.constFirst().device, QStringLiteral("tapo:pool"));
    }

    void offEqualToOnIsLockedAndNotSaved()
    {
        Fixture f;
        const QByteArray before = readFile(planningPath());
        f.click(QStringLiteral("addSurplusRule"));
        QGroupBox* group = f.groups().constFirst();
        group->findChild<QCheckBox*>(QStringLiteral("ruleEnabled"))->click();
        // Switching off at 1500 equals switching on at 1500. The rule is locked although it is
        // enabled and the simulated 2000 would be enough.
        type(group->findChild<QLineEdit*>(QStringLiteral("ruleOffWatts")), QStringLiteral("1500"));
        QCOMPARE(f.simulation(),
                 QStringLiteral("Neue Regel: Gesperrt nach 120,00 stabilen Sekunden – Simulation"));
        f.saveAndWait();
        QCOMPARE(f.planning->message(), invalid);
        // A refused save must leave the file byte for byte as it was.
        QCOMPARE(readFile(planningPath()), before);
        // The rule stays as edited in memory.
        QCOMPARE(f.planning->config().surplusRules.constFirst().offWatts, 1500.0);
    }

    void addingAndRemovingWithAndWithoutSaving()
    {
        Fixture f;
        // The stored configuration without rules, not a file of zero length.
        const QByteArray empty = readFile(planningPath());
        f.click(QStringLiteral("addSurplusRule"));
        f.click(QStringLiteral("addSurplusRule"));
        QCOMPARE(f.groups().size(), 2);
        QCOMPARE(readFile(planningPath()), empty);
        f.saveAndWait();
        QCOMPARE(f.planning->message(), QStringLiteral("Planung gespeichert."));
        const QByteArray two = readFile(planningPath());
        QCOMPARE(PlanningConfig::read(two).surplusRules.size(), 2);

        // The id is noted before the removal, because the second rule then moves to index 0.
        // Comparing ids proves that the right one of two otherwise equal new rules was kept.
        const QUuid kept = f.planning->config().surplusRules[1].id;
        f.groups().constFirst()->findChild<QPushButton*>(QStringLiteral("removeSurplusRule"))->click();
        QCOMPARE(f.groups().size(), 1);
        QCOMPARE(f.planning->config().surplusRules.size(), 1);
        // Removing, like adding, changes memory only; the file still holds two rules until the
        // next save.
        QCOMPARE(readFile(planningPath()), two);
        f.saveAndWait();
        const QList<SurplusRule> stored = PlanningConfig::read(readFile(planningPath())).surplusRules;
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.constFirst().id, kept);
    }

    void aRuleAddedStaysInMemoryAfterLeaving()
    {
        Fixture f;
        f.click(QStringLiteral("addSurplusRule"));
        // Destroying the page stands for leaving it. The rule survives because the store owns it,
        // not the page.
        f.view.reset();
        QCOMPARE(f.planning->config().surplusRules.size(), 1);
        // A new page starts with the default surplus and shows the rule.
        SurplusRulesView again(*f.planning, *f.insights);
        QCOMPARE(again.simulated(), 2000.0);
        QCOMPARE(again.findChildren<QGroupBox*>(QStringLiteral("surplusRule")).size(), 1);
    }

    void screenshot()
    {
        Fixture f;
        f.click(QStringLiteral("addSurplusRule"));
        f.groups().constFirst()->findChild<QCheckBox*>(QStringLiteral("ruleEnabled"))->click();
        f.view->show();
        QCoreApplication::processEvents();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        // The picture is not compared with anything; the test fails only if it cannot be written.
        QVERIFY(f.view->grab().save(folder + QStringLiteral("/planning-surplus-rules.png")));
    }
};

ENLUMO_TEST(SurplusRulesViewTest)
#include "tst_SurplusRulesView.moc"
