/*
 * Sets up what a view test needs: a home folder with optional device and statistics files, the
 * peer, and a store that is loaded unless the test asks otherwise. A test declares one Fixture,
 * builds its view over the store and keeps the Fixture alive longer than the view.
 */
#pragma once

#include "platform/AtomicFile.h"
#include "platform/ObservedSettings.h"
#include "sources/tuya/TuyaArchive.h"
#include "sources/tuya/TuyaStore.h"
#include "support/Await.h"
#include "support/FakeTuya.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>
#include <QtTest>
#include <memory>

namespace TuyaViewFixture {

inline TuyaMeter socket(const QString& id, const QString& name, const QDateTime& received)
{
    return TuyaMeter{id, name, 1234.5, 231.4, 0.52, received, true, TuyaMeter::cloudStatus};
}

// A data folder of the test's own with the given files, the HTTPS Tuya peer
// the store's client trusts, and a store over both.
struct Fixture
{
    // Declaration order is relied on: the new home exists before the constructor body writes
    // settings and files, and the store, declared last, is destroyed before the peer it talks to.
    QString root = TestSupport::useFreshHome() + QStringLiteral("/Enlumo");
    FakeTuya cloud;
    std::unique_ptr<TuyaStore> store;

    explicit Fixture(const QList<TuyaMeter>& sockets = {}, const QList<TuyaStatistics>& statistics = {},
                     bool load = true)
    {
        ObservedSettings::shared().setValue(TuyaCloud::endpointKey, cloud.endpoint());
        // An empty list writes no file, which leaves the store in the state of a first launch.
        if (!sockets.isEmpty())
            AtomicFile::write(root + QStringLiteral("/Tuya/devices.json"), TuyaArchive::encode(sockets));
        if (!statistics.isEmpty())
            AtomicFile::write(root + QStringLiteral("/Tuya/statistics.json"),
                              TuyaArchive::encodeStatistics(statistics));
        store = std::make_unique<TuyaStore>(
            root, TuyaCloud::Options{.trustedCertificates = {cloud.identity().certificate}});
        if (load)
            TestSupport::wait(store->load());
    }
    void typeAccount() const
    {
        store->setClientID(FakeTuya::clientID);
        store->setSecret(FakeTuya::secret);
    }
};

template <typename T = QWidget> T* child(const QObject& parent, const QString& name)
{
    T* found = parent.findChild<T*>(name);
    if (!found)
        qWarning("no child %s", qPrintable(name));
    return found;
}

inline void saveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    // QVERIFY returns from this helper alone: a failed save marks the test as failed, but the
    // caller runs on.
    QVERIFY(widget->grab().save(folder + QLatin1Char('/') + name));
}

} // namespace TuyaViewFixture
