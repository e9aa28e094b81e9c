/*
 * Shared setup for the tests of the Tapo views: sample meters, a store over them and helpers for
 * finding widgets and saving pictures. A Fixture writes the devices file before it creates and
 * loads the store, so a view built on the store finds the meters at once. Declare it before the
 * view, which works on its store.
 */
#pragma once

#include "platform/AtomicFile.h"
#include "sources/tapo/TapoArchive.h"
#include "sources/tapo/TapoStore.h"
#include "support/Await.h"
#include "support/FakeTapo.h"
#include "support/NetnsAddresses.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QWidget>
#include <QtTest>
#include <memory>

namespace TapoViewFixture {

inline TapoMeter meter(const QString& id, const QString& host, const QString& name)
{
    TapoMeter value;
    value.id = id;
    value.host = host;
    value.name = name;
    value.model = QStringLiteral("P110");
    value.watts = 1234.5;
    value.todayKWh = 1.5;
    value.monthKWh = 42;
    value.received = QDateTime(QDate(2026, 3, 1), QTime(9, 5), Qt::UTC);
    value.deviceTime = QStringLiteral("2026-03-01 10:05:00");
    value.isOn = true;
    value.status = QStringLiteral("Aktuell");
    return value;
}

// A data folder of the test's own with the given meters in its devices
// file, and a store over it that has loaded.
struct Fixture
{
    QString root = TestSupport::useFreshHome() + QStringLiteral("/Enlumo");
    std::unique_ptr<TapoStore> store;

    explicit Fixture(const QList<TapoMeter>& meters = {}, bool load = true)
    {
        // Without meters no file is written at all, so the store starts as on a first run.
        if (!meters.isEmpty())
            AtomicFile::write(root + QStringLiteral("/Tapo/devices.json"), TapoArchive::encode(meters));
        store = std::make_unique<TapoStore>(root);
        if (load)
            TestSupport::wait(store->load());
    }
    void typeAccount() const
    {
        store->setUsername(FakeTapo::defaultUsername);
        store->setPassword(FakeTapo::defaultPassword);
    }
};

// Returns null after a warning if no child has this name and type.
template <typename T = QWidget> T* child(const QObject& parent, const QString& name)
{
    T* found = parent.findChild<T*>(name);
    if (!found)
        qWarning("no child %s", qPrintable(name));
    return found;
}

// A failed QVERIFY returns from this helper alone, not from the calling test.
inline void saveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    QVERIFY(widget->grab().save(folder + QLatin1Char('/') + name));
}

} // namespace TapoViewFixture
