#include "feeds/ConnectionPreferences.h"
#include "feeds/ConnectionSettings.h"
#include "feeds/FeedNetwork.h"
#include "planning/PlanningStore.h"
#include "supply/SupplyDisk.h"
#include "supply/SupplyStore.h"
#include "supply/views/SupplyView.h"
#include "support/Await.h"
#include "support/LocalHttpPeer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCheckBox>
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
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

struct Fixture
{
    QString home = TestSupport::useFreshHome();
    QString data = home + "/data";
    SupplyStore supply{std::make_unique<SupplyDisk>(data), data + "/no-seeds"};
    PlanningStore planning{data};
    std::unique_ptr<SupplyView> page;

    void show()
    {
        page = std::make_unique<SupplyView>(supply, planning);
        page->resize(900, 1400);
        page->show();
    }
    void load()
    {
        TestSupport::wait(planning.load());
        TestSupport::wait(supply.load({}, {}));
    }
    template <typename W = QWidget> W* find(const QString& name) const
    {
        W* widget = page->findChild<W*>(name);
        if (!widget)
            qWarning("no %s", qPrintable(name));
        return widget;
    }
};

} // namespace

class SupplyViewTest : public QObject
{
    Q_OBJECT

private slots:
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
        QVERIFY(!shows(f.page.get(), " liegt noch kein abgeschlossener Monatswert vor."));
        QVERIFY(!f.find("supplyPending")->isVisibleTo(f.page.get()));

        // The template button appends one more inactive template per press, unsaved.
        f.find<QPushButton>("supplyAddTemplate")->click();
        f.find<QPushButton>("supplyAddTemplate")->click();
        const QList<SupplyContract>& contracts = f.supply.config().contracts;
        QCOMPARE(contracts.size(), 3);
        QVERIFY(contracts[1].id != contracts[2].id && !contracts[2].active);
        QCOMPARE(f.page->findChildren<QToolButton*>("supplyContract").size(), 3);
        QCOMPARE(f.page->expandedContracts().size(), 1);
    }

    void aFailedLoadDisablesTheActions()
    {
        Fixture f;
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
        put(f.data + "/index-series.json",
            QJsonDocument(SupplyIndexes::toJson({{"2026-08", 81.5, "x", "2026-09-02", true},
                                                 {"2026-09", 1234.567, source, "2026-10-02", false}}))
                .toJson());
        f.load();
        f.show();
        QCOMPARE(f.find<QLabel>("supplyLatestValue")->text(), QString("2026-09: 1.234,57 €/MWh"));
        QCOMPARE(f.find<QLabel>("supplyLatestRetrieved")->text(),
                 QString("Quellabruf des Werts: 2026-10-02"));
        QCOMPARE(f.page->findChild<QLabel*>("supplyLatestSource") != nullptr, link);
        QVERIFY(!f.page->findChild<QLabel*>("supplyLatestChecked"));
        QVERIFY(shows(f.page.get(), " liegt noch kein abgeschlossener Monatswert vor."));
    }

    void busyWhileFetching()
    {
        Fixture f;
        LocalHttpPeer peer;
        FeedNetwork::shared().setSslConfiguration(peer.clientConfiguration());
        ConnectionSettings settings;
        settings.urls.insert("cociter", peer.url("/cociter.json").toString());
        ConnectionPreferences::install(settings);
        peer.serve("/cociter.json", 503, "", 1500);
        f.load();
        f.show();
        QVERIFY(!f.find("supplyBusy")->isVisibleTo(f.page.get()));
        f.find<QPushButton>("supplyFetch")->click();
        QVERIFY(f.supply.busy());
        QVERIFY(!f.find<QPushButton>("supplyFetch")->isEnabled());
        QVERIFY(f.find<QPushButton>("supplySave")->isEnabled());
        QVERIFY(f.find("supplyBusy")->isVisibleTo(f.page.get()));
        QTRY_VERIFY_WITH_TIMEOUT(!f.supply.busy(), 20000);
        QVERIFY(f.find<QPushButton>("supplyFetch")->isEnabled());
        QCOMPARE(f.find<QLabel>("supplyMessage")->text(),
                 QString("COCITER-Collector nicht erreichbar. Lokale Daten bleiben erhalten."));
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
        QList<QLineEdit*> amounts = f.page->findChildren<QLineEdit*>("supplyPaymentAmount");
        QCOMPARE(amounts.size(), 2);
        amounts[0]->setFocus();
        amounts[0]->clear();
        QTest::keyClicks(amounts[0], "1.234,5");
        QCOMPARE(f.planning.config().payments[0].amount, 1234.5);
        // Text that is no number keeps the last valid amount; the field keeps its focus.
        QTest::keyClicks(amounts[0], "x");
        QCOMPARE(f.planning.config().payments[0].amount, 1234.5);
        QCOMPARE(f.page->findChildren<QLineEdit*>("supplyPaymentAmount").first(), amounts[0]);

        // Two payments sharing an id go together; the other stays.
        PlanningConfig config = f.planning.config();
        config.payments.append(config.payments[0]);
        f.planning.setConfig(config);
        f.page->findChildren<QPushButton*>("supplyPaymentRemove").first()->click();
        QCOMPARE(f.planning.config().payments.size(), 1);
        QCOMPARE(f.planning.config().payments[0].id, config.payments[1].id);

        f.find<QPushButton>("supplySavePayments")->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.find<QLabel>("supplyPlanningMessage")->text(),
                                  QString("Planung gespeichert."), 10000);
    }

    void rendersToPng()
    {
        Fixture f;
        f.load();
        f.show();
        const QString path = f.home + "/supply.png";
        QVERIFY(f.page->widget()->grab().save(path));
        QVERIFY(QFileInfo(path).size() > 0);
    }
};

ENLUMO_TEST(SupplyViewTest)
#include "tst_SupplyView.moc"
