/*
 * Drives PVMonitorStore against real settings, a local notification server and a clock that stands
 * still, and checks what it shows, stores and posts. Each test starts in a fresh home with the
 * same three rows, changes the inputs or settings, awaits evaluate() and then compares the store's
 * state with the saved keys and the notices received. The saved list of posted ids links the
 * evaluations: an id enters it after a successful post and keeps the same finding from being
 * posted again.
 */
#include "feeds/ConnectionPreferences.h"
#include "feeds/ConnectionSettings.h"
#include "forecast/FusionForecastStore.h"
#include "forecast/PVMonitorStore.h"
#include "platform/Settings.h"
#include "support/Await.h"
#include "support/NotificationServer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QJsonDocument>
#include <QTest>

namespace {

const QString kWpMessage = "kWp für Haus und Atelier unter Betrieb & Erinnerungen → PV-Planung eintragen.";

// 00:30 on 15 June in Brussels.
const QDateTime halfPastMidnight(QDate(2026, 6, 14), QTime(22, 30), Qt::UTC);

EnergyRow row(const QDate& date, std::optional<double> house, std::optional<double> studio)
{
    EnergyRow result;
    result.date = date;
    result.house = house;
    result.studio = studio;
    return result;
}

// Opens the settings anew, so a test sees what was really written and not what the monitor holds
// in memory.
QVariant stored(const QString& key)
{
    return Settings::open()->value(key);
}

// The explicit sync() writes the value out at once, so a monitor built right after it can read it.
void store(const QString& key, const QVariant& value)
{
    auto settings = Settings::open();
    settings->setValue(key, value);
    settings->sync();
}

} // namespace

class PVMonitorStoreTest : public QObject
{
    Q_OBJECT

private:
    // Passed to the monitors by reference, so it has to outlive them. They are locals of the test
    // functions and are gone when cleanup() resets it.
    std::unique_ptr<FusionForecastStore> m_fusion;
    // The monitor gets a callback that copies this on each call, so a test can change it between
    // two evaluations of the same monitor.
    PVMonitorInputs m_inputs;

    std::unique_ptr<PVMonitorStore> monitor()
    {
        auto result = std::make_unique<PVMonitorStore>(*m_fusion, [this] { return m_inputs; });
        // In Brussels it is already 15 June, so yesterday is the 14th, while the UTC date is still
        // the 14th. A monitor that went by UTC would stop a day early.
        result->setClock([] { return halfPastMidnight; });
        return result;
    }

private slots:
    void init()
    {
        // The fresh home comes first, because the data folder and the settings written below
        // belong in it.
        const QString data = TestSupport::useFreshHome() + "/data";
        m_fusion = std::make_unique<FusionForecastStore>(data);
        // Both plants rated; 14 June lacks a studio value, 13 June too.
        m_inputs = {{row(QDate(2026, 6, 14), 20, std::nullopt), row(QDate(2026, 6, 13), 18, std::nullopt),
                     row(QDate(2026, 6, 12), 18, 9)},
                    10,
                    5,
                    std::nullopt};
        store(PVMonitorStore::notificationsKey, true);
    }
    void cleanup() { m_fusion.reset(); }

    void missingRatings()
    {
        NotificationServer server;
        QVERIFY(server.running());
        auto pv = monitor();
        TestSupport::wait(pv->evaluate());
        QVERIFY(pv->evaluatedAt());
        // The first evaluation succeeds and posts one notice. Its time is kept to compare with the
        // state after the rating is gone.
        const QDateTime evaluated = *pv->evaluatedAt();
        m_inputs.houseKWp = 0;
        TestSupport::wait(pv->evaluate());
        QCOMPARE(pv->message(), kWpMessage);
        QVERIFY(pv->days().isEmpty());
        QVERIFY(pv->findings().isEmpty());
        // Days and findings are dropped, but the time of the earlier evaluation stays set.
        QCOMPARE(pv->evaluatedAt(), std::optional(evaluated));
        QCOMPARE(pv->houseKWp(), 0.0);
        QVERIFY(!pv->forecastAvailable());
        QVERIFY(server.waitForNotices(1));
        QCOMPARE(server.notices().size(), 1); // only the first evaluation's
    }

    void settingsAllOrNothing()
    {
        PVMonitorSettings wide;
        // 400 days exceed the maximum of 365. One bad value makes the monitor discard the whole
        // saved set and start with the defaults.
        wide.window = 400;
        store(PVMonitorStore::settingsKey, QJsonDocument(wide.toJson()).toJson(QJsonDocument::Compact));
        auto pv = monitor();
        QCOMPARE(pv->settings(), PVMonitorSettings());

        const QVariant before = stored(PVMonitorStore::settingsKey);
        PVMonitorSettings edited;
        edited.threshold = 0.95;
        pv->setSettings(edited);
        pv->saveSettings();
        QCOMPARE(pv->message(),
                 QString("PV-Überwachung: Schwelle 5–90 %, Fenster 14–365 Tage, Mindestertrag 0–5 kWh/kWp."));
        // A refused set stays in the monitor so that it can be corrected, while the saved value
        // remains as it was.
        QCOMPARE(pv->settings(), edited);
        QCOMPARE(stored(PVMonitorStore::settingsKey), before);

        edited.threshold = 0.35;
        edited.window = 45;
        pv->setSettings(edited);
        pv->saveSettings();
        QCOMPARE(pv->message(), QString("Einstellungen gespeichert."));
        const QByteArray written = stored(PVMonitorStore::settingsKey).toByteArray();
        QVERIFY(!written.contains('\n'));
        // A second monitor has nothing but the saved text to go by, so equality proves the round
        // trip.
        QCOMPARE(monitor()->settings(), edited);
    }

    void thirtyDaysAndYesterdayOnce()
    {
        NotificationServer server;
        QVERIFY(server.running());
        auto pv = monitor();
        TestSupport::wait(pv->evaluate());
        QCOMPARE(pv->days().size(), 30);
        // 16 days from 16 to 31 May and 14 in June make 30, ending with yesterday.
        QCOMPARE(pv->days().first().day, QString("2026-05-16"));
        QCOMPARE(pv->days().last().day, QString("2026-06-14"));
        // The 13th and the 14th both lack a studio value, but only yesterday's finding is posted.
        QCOMPARE(pv->findings().size(), 2);
        QVERIFY(server.waitForNotices(1));
        const QJsonObject notice = server.notices().first();
        QCOMPARE(notice["app_name"].toString(), QString("Enlumo"));
        QCOMPARE(notice["summary"].toString(), QString("Enlumo · PV Atelier ohne Tageswert"));
        QCOMPARE(notice["body"].toString(), pv->findings().first().detail);
        QCOMPARE(stored(PVMonitorStore::notifiedKey).toStringList(),
                 QStringList({"2026-06-14/studioMissing"}));

        // Already notified: nothing again. A new kind of the same day is posted.
        TestSupport::wait(pv->evaluate());
        QCOMPARE(server.notices().size(), 1);
        // The studio value arrives and the house value goes missing, which gives the same day a
        // new id.
        m_inputs.rows[0] = row(QDate(2026, 6, 14), std::nullopt, 3);
        TestSupport::wait(pv->evaluate());
        QVERIFY(server.waitForNotices(2));
        QCOMPARE(server.notices()[1]["summary"].toString(), QString("Enlumo · PV Haus ohne Tageswert"));
        // The list is kept sorted, so the id added last comes first here.
        QCOMPARE(stored(PVMonitorStore::notifiedKey).toStringList(),
                 QStringList({"2026-06-14/houseMissing", "2026-06-14/studioMissing"}));
    }

    void notifyOffOrSwitchedOff()
    {
        NotificationServer server;
        auto pv = monitor();
        // Two separate switches: the argument of evaluate() and the saved setting. Either one
        // suppresses the notice.
        TestSupport::wait(pv->evaluate(false));
        store(PVMonitorStore::notificationsKey, false);
        TestSupport::wait(pv->evaluate(true));
        QCOMPARE(pv->findings().size(), 2);
        QVERIFY(server.notices().isEmpty());
        // The key is not even created, so a finding that was held back does not count as posted.
        QVERIFY(!stored(PVMonitorStore::notifiedKey).isValid());
    }

    void busErrorIsRetried()
    {
        auto pv = monitor();
        {
            // This server answers each post with a D-Bus error. The inner scope removes it before
            // the working one is started.
            NotificationServer failing({"org.freedesktop.DBus.Error.AccessDenied", "Nicht erlaubt"});
            QVERIFY(failing.running());
            TestSupport::wait(pv->evaluate());
            QVERIFY(pv->message().startsWith("Mitteilung nicht zustellbar: "));
            QVERIFY(pv->message().contains("Nicht erlaubt"));
            // The id is saved only after a successful post. Saving it earlier would keep the next
            // evaluation from trying again.
            QVERIFY(stored(PVMonitorStore::notifiedKey).toStringList().isEmpty());
        }
        NotificationServer server;
        QVERIFY(server.running());
        TestSupport::wait(pv->evaluate());
        QVERIFY(server.waitForNotices(1));
        QCOMPARE(stored(PVMonitorStore::notifiedKey).toStringList(),
                 QStringList({"2026-06-14/studioMissing"}));
    }

    void noServerAtAll()
    {
        auto pv = monitor();
        TestSupport::wait(pv->evaluate());
        QVERIFY(pv->message().startsWith("Mitteilung nicht zustellbar: "));
        QVERIFY(stored(PVMonitorStore::notifiedKey).toStringList().isEmpty());
    }

    void keepsTheGreatest400()
    {
        QStringList old;
        // The ids run from 2024-01-01 to 2025-02-03. ISO dates sort as text in calendar order, so
        // the smallest ids are the oldest.
        for (int i = 0; i < 400; ++i)
            old.append(QDate(2024, 1, 1).addDays(i).toString(Qt::ISODate) + "/houseLow");
        store(PVMonitorStore::notifiedKey, old);
        NotificationServer server;
        auto pv = monitor();
        TestSupport::wait(pv->evaluate());
        const QStringList kept = stored(PVMonitorStore::notifiedKey).toStringList();
        QCOMPARE(kept.size(), 400);
        // The new id makes 401, and the smallest, old[0], is dropped.
        QCOMPARE(kept.first(), old[1]);
        QCOMPARE(kept.last(), QString("2026-06-14/studioMissing"));
    }

    void overlappingEvaluationsPostOnce()
    {
        NotificationServer server;
        QVERIFY(server.running());
        auto pv = monitor();
        // Both evaluations are started before either is awaited, so both can find the id still
        // unsaved. They must nevertheless post it once between them.
        auto first = pv->evaluate();
        auto second = pv->evaluate();
        TestSupport::wait(std::move(first));
        TestSupport::wait(std::move(second));
        QVERIFY(server.waitForNotices(1));
        QCOMPARE(server.notices().size(), 1);
        QCOMPARE(stored(PVMonitorStore::notifiedKey).toStringList(),
                 QStringList({"2026-06-14/studioMissing"}));
    }
};

ENLUMO_TEST(PVMonitorStoreTest)
#include "tst_PVMonitorStore.moc"
