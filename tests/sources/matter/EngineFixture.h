/*
 * Sets up one engine under test with a scripted backend, a hand-moved clock and a temporary
 * folder, and collects the events it emits. A test first writes the files and identity it wants
 * found, then calls open(), then drives the backend or clock and waits with the take functions.
 * The event callback appends to one list under the mutex, while the test polls that list until
 * enough events are there. Taking empties the list, so each step of a test sees just its own
 * events; describe() turns them into short texts for comparison.
 */
#pragma once

#include "ScriptedMatter.h"
#include "core/ConnectionSecrets.h"
#include "platform/AtomicFile.h"
#include "sources/matter/MatterEngine.h"
#include "sources/matter/MatterFiles.h"
#include "sources/matter/MatterIdentity.h"
#include "sources/matter/MatterKeychain.h"
#include "support/Await.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// An engine over the scripted backend, a manual clock, a Matter folder of the
// test's own and the test's Secret Service; it records every event.
struct EngineFixture
{
    static inline const QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

    QTemporaryDir data;
    // Built from data.path(), so data has to be declared first.
    QString folder = data.path() + QStringLiteral("/Matter");
    ScriptedMatter backend;
    std::shared_ptr<ManualTiming> timing = std::make_shared<ManualTiming>(start);
    std::unique_ptr<MatterEngine> engine;

    // Mutable because the const readers lock it too. It is not recursive: count(), all() and
    // take() lock it themselves and must not be called with it held.
    mutable QMutex lock;
    QList<MatterEvent::Any> events;

    EngineFixture()
    {
        // Each case begins without a stored fabric identity.
        TestSupport::wait(ConnectionSecrets::remove(MatterKeychain::serviceName, QStringLiteral("identity")));
    }

    void writeFile(const QString& name, const QByteArray& bytes)
    {
        AtomicFile::write(folder + u'/' + name, bytes);
    }
    QByteArray readFile(const QString& name) const { return AtomicFile::read(folder + u'/' + name); }
    // The age counts back from the manual clock, not the real one: at the start time of 10:00, an
    // age of 3600 dates the list 09:00. With the default count the certificates are "der-0" and
    // "der-1".
    void writeTrust(qint64 ageSeconds, int count = 2)
    {
        QList<QByteArray> certificates;
        for (int i = 0; i < count; ++i)
            certificates.append(QByteArray("der-") + QByteArray::number(i));
        writeFile(QStringLiteral("trust.json"),
                  MatterTrust{timing->now().addSecs(-ageSeconds), certificates}.encode());
    }
    void writeNodes(const QList<MatterNode>& nodes)
    {
        writeFile(QStringLiteral("devices.json"), MatterFiles::encodeNodes(nodes));
    }
    void storeIdentity()
    {
        MatterKeychain().write(QStringLiteral("identity"), MatterIdentity::create().encode());
    }

    // Starts the engine and waits for its load to end (nodes and endpoints, or an error).
    void open()
    {
        engine = std::make_unique<MatterEngine>(
            [this](MatterEvent::Any event) {
                QMutexLocker locker(&lock);
                events.append(std::move(event));
            },
            MatterEngine::Options{backend.maker(), folder, timing, {}});
        QTRY_VERIFY_WITH_TIMEOUT(count() >= 1, 30000);
        // A failed load ends with its error, so there is no second event to wait for.
        if (std::holds_alternative<MatterEvent::Error>(all().first()))
            return;
        QTRY_VERIFY_WITH_TIMEOUT(count() >= 2, 30000);
        // A readable list of roots ends the load with its own event; without
        // this wait it could land among the next step's events.
        if (trustReadable())
            QTRY_VERIFY_WITH_TIMEOUT(!only<MatterEvent::Trust>(all()).isEmpty(), 30000);
    }
    // Only whether decoding throws matters; the decoded list is dropped. The read sits inside the
    // try, so a read that throws counts as unreadable as well.
    bool trustReadable() const
    {
        try {
            MatterTrust::decode(readFile(QStringLiteral("trust.json")));
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    int count() const
    {
        QMutexLocker locker(&lock);
        return int(events.size());
    }
    QList<MatterEvent::Any> all() const
    {
        QMutexLocker locker(&lock);
        return events;
    }
    QList<MatterEvent::Any> take()
    {
        QMutexLocker locker(&lock);
        QList<MatterEvent::Any> taken;
        taken.swap(events);
        return taken;
    }
    // Waits for at least n events and takes them all.
    QList<MatterEvent::Any> takeAtLeast(int n)
    {
        // The macro returns from its enclosing function on a timeout, which a function with a
        // result can't do, so it sits in a lambda. After a timeout the test is marked failed and
        // whatever has come is still returned.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(count() >= n, 30000); }();
        return take();
    }
    // Waits until n endpoint lists have come (one per finished scan) and takes everything.
    QList<MatterEvent::Any> takeEndpointLists(int n)
    {
        // Lists not yet taken count too, including those open() left behind; call take() first to
        // count from now.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(only<MatterEvent::Endpoints>(all()).size() >= n, 30000); }();
        return take();
    }

    template <typename T> static QList<T> only(const QList<MatterEvent::Any>& events)
    {
        QList<T> found;
        for (const MatterEvent::Any& event : events) {
            if (const T* typed = std::get_if<T>(&event))
                found.append(*typed);
        }
        return found;
    }
    // An event of a kind without a branch adds no text, so the result can be shorter than the
    // input. Two endpoints a and b give "endpoints [a,b]".
    static QStringList describe(const QList<MatterEvent::Any>& events)
    {
        QStringList texts;
        for (const MatterEvent::Any& event : events) {
            // The three texts go into one arg() call, so a "%1" inside the state's own text is not
            // replaced again.
            if (const auto* state = std::get_if<MatterEvent::State>(&event))
                texts.append(QStringLiteral("state %1%2%3")
                                 .arg(state->text, state->running ? QStringLiteral(" [running]") : QString(),
                                      state->pairing ? QStringLiteral(" [pairing]") : QString()));
            else if (const auto* nodes = std::get_if<MatterEvent::Nodes>(&event))
                texts.append(QStringLiteral("nodes %1").arg(nodes->nodes.size()));
            else if (const auto* endpoints = std::get_if<MatterEvent::Endpoints>(&event)) {
                QStringList ids;
                for (const MatterEndpoint& endpoint : endpoints->endpoints)
                    ids.append(endpoint.id());
                texts.append(QStringLiteral("endpoints [%1]").arg(ids.join(u',')));
            } else if (const auto* trust = std::get_if<MatterEvent::Trust>(&event))
                texts.append(QStringLiteral("trust %1").arg(trust->count));
            else if (const auto* error = std::get_if<MatterEvent::Error>(&event))
                texts.append(QStringLiteral("error %1").arg(error->text));
        }
        return texts;
    }
};
