#pragma once

#include "core/MeterError.h"
#include "meter/MeterReading.h"
#include "supply/SupplyConfig.h"
#include "supply/SupplyDisk.h"
#include "supply/SupplyStore.h"
#include "support/Await.h"
#include "support/TestRegistry.h"

#include <QCoreApplication>
#include <QDate>
#include <QString>
#include <QTest>
#include <coroutine>
#include <functional>
#include <optional>
#include <utility>

namespace SupplyFixtures {

inline SupplyComponent part(const QString& code, SupplyKind kind, std::optional<double> value,
                            const QString& from = QStringLiteral("2026-01-01"),
                            const QString& until = QStringLiteral("2027-01-01"))
{
    SupplyComponent result;
    result.code = code;
    result.name = code;
    result.kind = kind;
    result.value = value;
    result.from = from;
    result.until = until;
    return result;
}

inline SupplyContract contract(const QString& from, const QString& until, bool active = true,
                               const QList<SupplyComponent>& components = {})
{
    SupplyContract result;
    result.supplier = QStringLiteral("Test");
    result.from = from;
    result.until = until;
    result.active = active;
    result.components = components;
    if (active && components.isEmpty())
        result.components = {part(QStringLiteral("energy"), SupplyKind::kWh, 0.3, from, until)};
    return result;
}

inline CociterTemplateValues templateValues(QDate start)
{
    return {start, 8.0, QStringLiteral("https://lieferant.test/"), QString(64, QLatin1Char('a'))};
}

inline MeterReading reading(const QString& day, double value, bool newMeter = false)
{
    return MeterReading{day, value, QString(), newMeter};
}

// The message a check throws, or empty when it passes.
inline QString messageOf(const std::function<void()>& check)
{
    try {
        check();
    } catch (const MeterError& error) {
        return error.message();
    }
    return {};
}

// A disk whose read of one file waits until the test lets it go on, so that
// a load stands between two of its steps while the test builds a page.
class HeldDisk : public SupplyDisk
{
public:
    HeldDisk(QString root, QString held) : SupplyDisk(std::move(root)), m_held(std::move(held)) {}

    bool holding() const { return bool(m_waiting); }
    // The held read goes on, within this call.
    void release() { std::exchange(m_waiting, {}).resume(); }

protected:
    QCoro::Task<std::optional<QByteArray>> readBytes(QString name) override
    {
        if (name == m_held)
            co_await Hold{this};
        co_return co_await SupplyDisk::readBytes(std::move(name));
    }

private:
    struct Hold
    {
        HeldDisk* disk;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { disk->m_waiting = waiting; }
        void await_resume() const noexcept {}
    };

    QString m_held;
    std::coroutine_handle<> m_waiting;
};

// The moments a test builds a page at, relative to the supply store's load,
// as the rows of a table: before it, while it is held at the read of a file
// (the contracts are in, the series not yet; the series too, the feed for
// review not yet), after it.
inline void loadMoments()
{
    QTest::addColumn<QString>("built");
    QTest::newRow("before the load") << QStringLiteral("before");
    QTest::newRow("contracts read, series not yet") << SupplyStore::indexesFile;
    QTest::newRow("series read, feed for review not yet") << SupplyStore::reviewFile;
    QTest::newRow("after the load") << QStringLiteral("after");
}

// Runs the load of a store over `disk` (held at the file `built` names) and
// calls build at the moment `built` names.
inline void loadBuilding(SupplyStore& store, HeldDisk& disk, const QString& built,
                         const std::function<void()>& build)
{
    if (built == QLatin1String("before"))
        build();
    QCoro::Task<void> loading = store.load({}, {});
    if (built != QLatin1String("before") && built != QLatin1String("after")) {
        QTRY_VERIFY(disk.holding());
        build();
        QCoreApplication::processEvents();
        disk.release();
    }
    TestSupport::wait(std::move(loading));
    if (built == QLatin1String("after"))
        build();
}

} // namespace SupplyFixtures
