/*
 * Lets a test write device readings and settings to disk, set the time and then look at what the
 * store makes of them. Readings go straight into the history files, past the store, so a test
 * writes them first and loads the store afterwards.
 */
#pragma once

#include "core/Dates.h"
#include "core/HistoryDatabase.h"
#include "insights/InsightsStore.h"
#include "sources/tapo/TapoMeter.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QWidget>
#include <memory>

// A store over a fresh data folder with a clock of its own, and fixture
// device histories for the insights pages.
struct InsightViewFixture
{
    QString root = TestSupport::useFreshHome() + QStringLiteral("/data");
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Dates::timeZone());
    std::unique_ptr<InsightsStore> store;

    InsightViewFixture()
    {
        QDir().mkpath(root);
        store = std::make_unique<InsightsStore>(root);
        // Reads the member at each call, so a test can move the time by assigning to clock. The
        // lambda holds this, so the fixture must stay where it was built.
        store->setClock([this] { return clock; });
    }

    QString settingsFile() const { return root + QStringLiteral("/insights.json"); }

    // A file that can't be opened gives empty bytes, just as an empty file does.
    QByteArray settingsBytes() const
    {
        QFile in(settingsFile());
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // One Tapo reading in the day batch of its Brussels day.
    void tapoReading(const QString& id, const QString& name, double watts, const QDateTime& at) const
    {
        TapoMeter meter;
        meter.id = id;
        meter.host = QStringLiteral("192.168.1.20");
        meter.name = name;
        meter.model = QStringLiteral("P110");
        meter.watts = watts;
        meter.received = at.toUTC();
        meter.status = TapoMeter::currentStatus;
        HistoryDatabase(root).append(QList<TapoMeter>{meter}, QStringLiteral("Tapo/history-") +
                                                                  Dates::key(at) + QStringLiteral(".jsonl"));
    }
};

// A failed QVERIFY marks the test as failed but returns from this helper only.
inline void saveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    QVERIFY(widget->grab().save(folder + QLatin1Char('/') + name));
}
