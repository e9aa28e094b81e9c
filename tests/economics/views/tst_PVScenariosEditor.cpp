#include "EconomicsViewFixtures.h"
#include "economics/PVScenarioExport.h"
#include "economics/views/PVLifetimeEditor.h"
#include "economics/views/PVScenariosEditor.h"
#include "support/FileSizeLimit.h"
#include "support/TestRegistry.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QJsonArray>
#include <QPushButton>
#include <QToolButton>

using namespace EconomicsViews;

namespace {

struct Editor
{
    StoreFixture fixture;
    PVInvestmentStore& store = *fixture.store;
    std::unique_ptr<PVScenariosEditor> view;

    explicit Editor(const std::function<void(PVInvestment&)>& setup = {})
    {
        QList<PVInvestment> plants = store.plants();
        plants[0].investment = 9000;
        plants[0].annualCost = 120;
        if (setup)
            setup(plants[0]);
        store.setPlants(plants);
        open();
    }
    void open()
    {
        view = std::make_unique<PVScenariosEditor>(store, "house");
        view->resize(760, 1200);
        view->findChild<QToolButton*>("scenariosToggle")->click();
        view->show();
        QCoreApplication::processEvents();
    }
    PVInvestment plant() const { return store.plants().first(); }
    QList<PVScenario> scenarios() const { return plant().scenarios.value_or(QList<PVScenario>{}); }
    QPushButton* button(const QString& name) const { return view->findChild<QPushButton*>(name); }
    QList<QGroupBox*> rows() const { return view->findChildren<QGroupBox*>("scenarioBox"); }
    template <typename W = QLineEdit> W* in(int row, const QString& name) const
    {
        return rows().value(row)->findChild<W*>(name);
    }
    QString lcoe(int row) const
    {
        auto* label = in<QLabel>(row, "scenarioLCOE");
        return label->isVisibleTo(view.get()) ? label->text() : QString();
    }
    QString message() const
    {
        auto* label = view->findChild<QLabel*>("scenarioMessage");
        return label->isVisibleTo(view.get()) ? label->text() : QString();
    }
    void format(const QString& name)
    {
        auto* picker = view->findChild<QComboBox*>("scenarioExportFormat");
        picker->setCurrentIndex(picker->findText(name));
    }
    QFileDialog* exportTo() { return button("scenarioExport")->click(), view->exportDialog(); }
    void write(QFileDialog* dialog, const QString& path)
    {
        QVERIFY(dialog);
        emit dialog->fileSelected(path);
        QMetaObject::invokeMethod(dialog, "reject");
    }
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The scenarios editor bound to a plant of the investment store; exports go
// to files in the test's folder through the save dialog.
class PVScenariosEditorTest : public QObject
{
    Q_OBJECT

private slots:
    void aPlantWithoutScenariosExportsItsCurrentAssumptions()
    {
        Editor e;
        QVERIFY(!e.plant().scenarios);
        QVERIFY(e.rows().isEmpty());
        QVERIFY(e.button("scenarioAdd")->isEnabled());
        QCOMPARE(e.view->findChild<QComboBox*>("scenarioExportFormat")->currentText(), QStringLiteral("CSV"));
        QCOMPARE(e.view->findChild<QComboBox*>("scenarioExportFormat")->width(), 160);

        e.format("JSON");
        QFileDialog* dialog = e.exportTo();
        QVERIFY(dialog);
        QCOMPARE(dialog->selectedFiles().value(0).section('/', -1),
                 QStringLiteral("Enlumo-house-Szenarien.json"));
        const QString path = e.fixture.home + "/vergleich.json";
        e.write(dialog, path);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 10000);
        const QJsonDocument document = QJsonDocument::fromJson(readAll(path));
        const QJsonArray entries =
            document.isArray() ? document.array() : document.object().value("scenarios").toArray();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].toObject().value("name").toString(), QStringLiteral("Aktuelle Annahmen"));
        QCOMPARE(e.message(), QString());
        QVERIFY(!e.plant().scenarios); // exporting changes nothing
    }

    void addingNamesAfterTheCountAndRemovingKeepsAList()
    {
        Editor e([](PVInvestment& plant) {
            plant.lifetime = PVLifetimeAssumptions{};
            plant.lifetime->firstYearKWh = 8000;
        });
        e.button("scenarioAdd")->click();
        QCOMPARE(e.scenarios().size(), 1);
        const PVScenario first = e.scenarios()[0];
        QCOMPARE(first.name, QStringLiteral("Variante 1"));
        QCOMPARE(first.investment, 9000.0);
        QCOMPARE(first.annualCost, 120.0);
        QCOMPARE(first.assumptions, *e.plant().lifetime);
        QCOMPARE(e.in(0, "scenarioName")->text(), QStringLiteral("Variante 1"));
        QCOMPARE(e.in(0, "scenarioInvestment")->text(), QStringLiteral("9000"));
        QVERIFY(e.lcoe(0).startsWith("LCOE: "));
        QVERIFY(e.lcoe(0).endsWith(" ct/kWh"));

        e.button("scenarioAdd")->click();
        e.in<QPushButton>(0, "scenarioRemove")->click();
        QCoreApplication::processEvents();
        e.button("scenarioAdd")->click();
        QStringList names;
        for (const PVScenario& scenario : e.scenarios())
            names << scenario.name;
        QCOMPARE(names, (QStringList{"Variante 2", "Variante 2"}));
        QVERIFY(e.scenarios()[0].id != e.scenarios()[1].id);
        screenshot(*e.view, "scenarios-editor.png");

        e.in<QPushButton>(1, "scenarioRemove")->click();
        e.in<QPushButton>(0, "scenarioRemove")->click();
        QCoreApplication::processEvents();
        QVERIFY(e.plant().scenarios);
        QVERIFY(e.plant().scenarios->isEmpty());
        QVERIFY(e.rows().isEmpty());
    }

    void twentyScenariosDisableTheButton()
    {
        Editor e;
        for (int i = 0; i < 20; ++i)
            e.button("scenarioAdd")->click();
        QCOMPARE(e.scenarios().size(), 20);
        QVERIFY(!e.button("scenarioAdd")->isEnabled());
        e.in<QPushButton>(7, "scenarioRemove")->click();
        QCoreApplication::processEvents();
        QCOMPARE(e.scenarios().size(), 19);
        QVERIFY(e.button("scenarioAdd")->isEnabled());
    }

    void editsReachOnlyThatScenario()
    {
        Editor e;
        e.button("scenarioAdd")->click();
        e.button("scenarioAdd")->click();
        QLineEdit* years = e.in(1, "lifetimeYears");
        type(years, "25");
        type(e.in(1, "lifetimeFirstYear"), "7000");
        type(e.in(1, "scenarioCost"), "150,5");
        QCOMPARE(e.in(1, "lifetimeYears"), years); // typing does not rebuild the row
        QVERIFY(!e.plant().lifetime);
        QCOMPARE(e.scenarios()[0].assumptions, PVLifetimeAssumptions{});
        QCOMPARE(e.scenarios()[1].assumptions.years, 25);
        QCOMPARE(e.scenarios()[1].assumptions.firstYearKWh, 7000.0);
        QCOMPARE(e.scenarios()[1].annualCost, 150.5);
        QCOMPARE(e.scenarios()[1].investment, 9000.0);
        QCOMPARE(e.lcoe(0), QStringLiteral("LCOE: Ertragsannahme fehlt"));
        QVERIFY(e.lcoe(1).endsWith(" ct/kWh"));
    }

    void invalidScenariosFailTheExport_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("nestedInvalid");
        QTest::newRow("blank name") << "scenarioName"
                                    << "  " << false;
        QTest::newRow("negative cost") << "scenarioCost"
                                       << "-1" << true;
        QTest::newRow("negative investment") << "scenarioInvestment"
                                             << "-100" << true;
    }

    void invalidScenariosFailTheExport()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(bool, nestedInvalid);
        Editor e;
        e.button("scenarioAdd")->click();
        type(e.in(0, field), typed);
        QCOMPARE(e.lcoe(0), QString());
        QCOMPARE(!e.in<QLabel>(0, "lifetimeInvalid")->isHidden(), nestedInvalid); // its section is closed
        QVERIFY(!e.exportTo());
        QCOMPARE(e.message(), QStringLiteral("Szenarioname und Kosten prüfen."));

        // Mended, the next export that produces bytes clears the line.
        type(e.in(0, field), field == "scenarioName" ? "Variante A" : "0");
        QVERIFY(e.exportTo());
        QCOMPARE(e.message(), QString());
    }

    void thePlantsOwnInvalidAssumptionsFailEveryExport()
    {
        Editor e([](PVInvestment& plant) {
            plant.lifetime = PVLifetimeAssumptions{};
            plant.lifetime->years = 70;
        });
        for (const QString format : {"CSV", "JSON", "HTML"}) {
            e.format(format);
            QVERIFY(!e.exportTo());
            QCOMPARE(e.message(),
                     QStringLiteral("Lebensdauer, Zinssatz, Degradation oder Ersatzinvestition ungültig."));
        }
    }

    void theFileHoldsTheExportBytes_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("CSV") << "CSV"
                             << "Enlumo-house-Szenarien.csv";
        QTest::newRow("HTML") << "HTML"
                              << "Enlumo-house-Szenarien.html";
    }

    void theFileHoldsTheExportBytes()
    {
        QFETCH(QString, format);
        QFETCH(QString, proposed);
        Editor e;
        e.button("scenarioAdd")->click();
        type(e.in(0, "scenarioName"), "Ohne Ertrag"); // no yield: still exported
        e.format(format);
        QFileDialog* dialog = e.exportTo();
        QVERIFY(dialog);
        QCOMPARE(dialog->selectedFiles().value(0).section('/', -1), proposed);
        const QString path = e.fixture.home + "/" + proposed;
        e.write(dialog, path);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 10000);
        QList<PVScenario> expected{PVScenario(e.plant(), "Aktuelle Annahmen")};
        expected += e.scenarios();
        QCOMPARE(readAll(path), PVScenarioExport::data(expected, format));
        QVERIFY(readAll(path).contains("Ohne Ertrag"));
    }

    void aFailedWriteKeepsTheFileAndShowsWhy()
    {
        Editor e;
        const QString path = e.fixture.home + "/vergleich.csv";
        put(path, "vorher");
        QFileDialog* dialog = e.exportTo();
        {
            const TestSupport::FileSizeLimit limit(3);
            e.write(dialog, path);
            QTRY_VERIFY_WITH_TIMEOUT(!e.message().isEmpty(), 10000);
        }
        QCOMPARE(readAll(path), QByteArray("vorher"));
        QTRY_VERIFY(!e.view->exportDialog());
        e.write(e.exportTo(), path);
        QTRY_VERIFY_WITH_TIMEOUT(readAll(path) != "vorher", 10000);
    }

    void theFormatStartsAtCSVWhenBuiltAnew()
    {
        Editor e;
        e.format("HTML");
        e.open();
        QCOMPARE(e.view->findChild<QComboBox*>("scenarioExportFormat")->currentText(), QStringLiteral("CSV"));
    }
};

ENLUMO_TEST(PVScenariosEditorTest)
#include "tst_PVScenariosEditor.moc"
