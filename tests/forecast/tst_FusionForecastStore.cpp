/*
 * Runs the forecast store against an HTTPS server on this machine and checks what it holds,
 * reports and writes. A test sets the server's answer, starts load() or refresh(), waits for it
 * and then compares the document, message, local mark, request count and the cache with its
 * backup. Time comes from m_now, so waiting periods pass by assignment. The address and the TLS
 * settings are shared by the whole process: init() points them at a new peer before each test, and
 * cleanup() restores the default address.
 */
#include "ForecastFixtures.h"
#include "feeds/ConnectionPreferences.h"
#include "feeds/ConnectionSettings.h"
#include "feeds/FeedNetwork.h"
#include "forecast/FusionDisk.h"
#include "forecast/FusionForecastStore.h"
#include "support/Await.h"
#include "support/LocalHttpPeer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

// Put before the reason of a failed fetch. It is kept apart because some reasons come from
// elsewhere and just their beginning can be compared.
const QString prefix = "Abruf fehlgeschlagen: ";
const QString unreachable = "Fusion Forecast ist derzeit nicht erreichbar.";
const QString unreadable = "Lokale Forecast-Datei nicht lesbar. Ein erneuter Abruf wird versucht.";
const QString future = "Forecast-Zeitstempel liegt in der Zukunft.";
const QString older = "Der Server liefert einen älteren Stand. Der vorhandene Stand bleibt erhalten.";
const QByteArray path = "/forecast/data/dashboard.json";

// A missing file reads as empty here, so tests that care about its absence ask QFile::exists().
QByteArray readAll(const QString& file)
{
    QFile handle(file);
    return handle.open(QIODevice::ReadOnly) ? handle.readAll() : QByteArray();
}

// Compact, while the store writes its cache indented. A body copied to disk unread would therefore
// not match.
QByteArray encoded(const FusionForecast& document)
{
    return QJsonDocument(document.toJson()).toJson(QJsonDocument::Compact);
}

// A valid document padded with blanks to exactly `size` bytes.
QByteArray padded(const FusionForecast& document, qsizetype size)
{
    // JSON allows blanks after the document, so the content stays valid and the length alone
    // changes. `size` must not be below the encoded length.
    QByteArray body = encoded(document);
    body.append(QByteArray(size - body.size(), ' '));
    return body;
}

} // namespace

class FusionForecastStoreTest : public QObject
{
    Q_OBJECT

private:
    QString m_data;
    std::unique_ptr<LocalHttpPeer> m_peer;
    QDateTime m_now;

    // The store asks m_now through the lambda each time it needs the clock, so a later change to
    // the member reaches a store that already exists. The lambda holds `this`, so a store may not
    // outlive the test object.
    std::unique_ptr<FusionForecastStore> store(const QString& directory = {})
    {
        auto result = std::make_unique<FusionForecastStore>(directory.isEmpty() ? m_data : directory);
        result->setClock([this] { return m_now; });
        return result;
    }
    // Counts from m_now at the moment of the call. After moving the clock, a new document has to
    // be made.
    FusionForecast generated(qint64 secondsFromNow) const
    {
        return ForecastFixtures::document(m_now.addSecs(secondsFromNow));
    }
    void serve(const FusionForecast& document) { m_peer->serve(path, 200, encoded(document)); }
    qsizetype requests() const { return m_peer->requests().size(); }
    QString cache() const { return m_data + "/fusion-forecast.json"; }
    QString backup() const { return m_data + "/fusion-forecast.backup.json"; }

private slots:
    void init()
    {
        // The path is only named here; a test that places a file in it creates the folder itself.
        m_data = TestSupport::useFreshHome() + "/data";
        m_now = QDateTime::currentDateTimeUtc();
        m_peer = std::make_unique<LocalHttpPeer>();
        // Belongs to this one peer, so it has to be set again whenever another server answers.
        FeedNetwork::shared().setSslConfiguration(m_peer->clientConfiguration());
        ConnectionSettings settings;
        settings.urls.insert("fusion", m_peer->url(QString::fromLatin1(path)).toString());
        ConnectionPreferences::install(settings);
    }
    void cleanup()
    {
        // The address goes first, so the settings never point at a server that is gone.
        ConnectionPreferences::install(ConnectionSettings());
        m_peer.reset();
    }

    void defaultAddress()
    {
        // Takes back the address from init(), so that the built-in one shows.
        ConnectionPreferences::install(ConnectionSettings());
        const QUrl address = FusionDisk::endpoint();
        QCOMPARE(address.scheme(), QString("https"));
        QCOMPARE(address.path(), QString("/forecast/data/dashboard.json"));
    }

    void firstLoadFetchesAndSaves()
    {
        auto forecast = store();
        QVERIFY(!forecast->feed());
        const FusionForecast served = generated(-60);
        serve(served);
        TestSupport::wait(forecast->load());
        QVERIFY(forecast->loaded());
        QCOMPARE(requests(), 1);
        QCOMPARE(forecast->feed(), std::optional(served));
        QCOMPARE(forecast->message(), QString());
        QVERIFY(!forecast->local());
        QVERIFY(!forecast->busy());
        // Pretty-printed, keys sorted, read back the same.
        const QByteArray written = readAll(cache());
        QCOMPARE(written, QJsonDocument(served.toJson()).toJson(QJsonDocument::Indented));
        // There was no earlier file to keep.
        QVERIFY(!QFile::exists(backup()));

        // A second store reads the cache, marked local until its own fetch.
        auto next = store();
        // The server fails now, so whatever the second store holds must come from the cache.
        m_peer->serve(path, 503, "");
        TestSupport::wait(next->load());
        QCOMPARE(next->feed(), std::optional(served));
        QVERIFY(next->local());
        QCOMPARE(next->message(), prefix + unreachable);
        // A second load reads no file again: it is an unforced refresh.
        QFile::remove(cache());
        // The failed fetch counted as an attempt at the old time; 900 seconds later an unforced
        // refresh is due again. That makes three requests: one by the first store and two by this
        // one.
        m_now = m_now.addSecs(900);
        serve(generated(-10));
        TestSupport::wait(next->load());
        QCOMPARE(requests(), 3);
        QCOMPARE(next->message(), QString());
    }

    void nineHundredSecondsFromTheLastAttempt()
    {
        auto forecast = store();
        m_peer->serve(path, 500, "");
        TestSupport::wait(forecast->refresh(false));
        QCOMPARE(requests(), 1);
        const QDateTime started = m_now;
        QCOMPARE(forecast->lastAttempt(), std::optional(started));

        // A failed fetch starts the wait too.
        m_now = started.addSecs(899);
        QSignalSpy nowChanged(forecast.get(), &FusionForecastStore::nowChanged);
        TestSupport::wait(forecast->refresh(false));
        QCOMPARE(requests(), 1);
        // Even a refresh that fetches nothing moves the store's time on and signals it once, so
        // anything that depends on the age stays current.
        QCOMPARE(forecast->now(), m_now);
        QCOMPARE(nowChanged.size(), 1);

        serve(generated(-5));
        // A forced refresh ignores the wait but starts it anew.
        TestSupport::wait(forecast->refresh(true));
        QCOMPARE(requests(), 2);
        QCOMPARE(forecast->message(), QString());

        // Counted from the forced attempt at 899 seconds, so this is 1799 seconds after the first
        // one.
        m_now = m_now.addSecs(900);
        TestSupport::wait(forecast->refresh(false));
        QCOMPARE(requests(), 3);
    }

    void busyRefreshDoesNothing()
    {
        auto forecast = store();
        m_peer->serve(path, {200, encoded(generated(-5)), {}, 300});
        // Started but not yet awaited, so the next call meets a request that is still open.
        auto first = forecast->refresh(true);
        QVERIFY(forecast->busy());
        // Even forced, this refresh ends without sending anything. The first one must still be
        // awaited before the count of one says anything.
        TestSupport::wait(forecast->refresh(true));
        TestSupport::wait(std::move(first));
        QCOMPARE(requests(), 1);
        QVERIFY(!forecast->busy());
    }

    void refusedAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // Table functions run before init(), so m_now is not set for this test yet and the system
        // clock stands in. init() reads the same clock moments later, so the document is not too
        // far in the future.
        const FusionForecast good = ForecastFixtures::document(QDateTime::currentDateTimeUtc());
        QTest::newRow("204") << 204 << QByteArray() << prefix + unreachable;
        QTest::newRow("304") << 304 << QByteArray() << prefix + unreachable;
        // The smallest size that is refused; largestBodyAndUndecodable() accepts one byte less.
        QTest::newRow("200 but 5000000 bytes") << 200 << padded(good, 5000000) << prefix + unreachable;
        // The body is good and the status is a success, yet nothing but 200 counts.
        QTest::newRow("201 with a document") << 201 << encoded(good) << prefix + unreachable;
        // Arrives properly but fails validation, so its own reason follows the prefix instead of
        // the text for an unreachable server.
        FusionForecast twice = good;
        twice.forecast.append(twice.forecast.first());
        QTest::newRow("invalid") << 200 << encoded(twice) << prefix + "Fusion Forecast: doppelte Tageswerte.";
    }
    void refusedAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        m_peer->serve(path, status, body);
        auto forecast = store();
        TestSupport::wait(forecast->refresh(false));
        QCOMPARE(forecast->message(), message);
        QVERIFY(!forecast->feed());
        // Local describes a held document. With none, it stays false even after a failure.
        QVERIFY(!forecast->local());
        QVERIFY(!QFile::exists(cache()));
    }

    void largestBodyAndUndecodable()
    {
        auto forecast = store();
        const FusionForecast good = generated(-1);
        m_peer->serve(path, 200, padded(good, 4999999));
        TestSupport::wait(forecast->refresh(false));
        QCOMPARE(forecast->message(), QString());
        QCOMPARE(forecast->feed(), std::optional(good));

        // Cut off in the middle. The reason comes from the parser, so the test asks just for some
        // text after the prefix.
        m_peer->serve(path, 200, "{\"schemaVersion\":");
        TestSupport::wait(forecast->refresh(true));
        QVERIFY(forecast->message().startsWith(prefix));
        QVERIFY(forecast->message().size() > prefix.size());
        // The earlier document stays and is now marked local, since the latest fetch did not
        // confirm it.
        QVERIFY(forecast->local());
        QCOMPARE(forecast->feed(), std::optional(good));
    }

    void generationTimes()
    {
        auto forecast = store();
        // One second more than the five minutes allowed; the next document lies exactly on the
        // limit and is taken.
        serve(generated(301));
        TestSupport::wait(forecast->refresh(true));
        QCOMPARE(forecast->message(), prefix + future);
        QVERIFY(!forecast->feed());

        const FusionForecast ahead = generated(300);
        serve(ahead);
        TestSupport::wait(forecast->refresh(true));
        QCOMPARE(forecast->message(), QString());
        QCOMPARE(forecast->feed(), std::optional(ahead));
        const QByteArray cached = readAll(cache());

        // The same time replaces the held document.
        FusionForecast same = ahead;
        same.site.name = "Dach Nord";
        serve(same);
        TestSupport::wait(forecast->refresh(true));
        QCOMPARE(forecast->feed(), std::optional(same));
        QVERIFY(readAll(cache()) != cached);
        // Each successful save moves the file before it into the backup.
        QCOMPARE(readAll(backup()), cached);

        // One second older is refused; file and document stay.
        const QByteArray sameBytes = readAll(cache());
        // The clock has not moved, so this is one second older than the held document, which was
        // made 300 seconds ahead.
        serve(generated(299));
        TestSupport::wait(forecast->refresh(true));
        QCOMPARE(forecast->message(), prefix + older);
        QCOMPARE(forecast->feed(), std::optional(same));
        QVERIFY(forecast->local());
        QCOMPARE(readAll(cache()), sameBytes);
        // A refused answer may not touch the backup either, or the last good earlier state would
        // be lost.
        QCOMPARE(readAll(backup()), cached);
    }

    void invalidCacheThenAGoodFetch()
    {
        FusionForecast twice = ForecastFixtures::document();
        twice.forecast.append(twice.forecast.first());
        // QFile creates no folders, and the store has not run yet.
        QDir().mkpath(m_data);
        const QByteArray broken = QJsonDocument(twice.toJson()).toJson();
        QFile file(cache());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(broken);
        // Closing writes out what is still buffered, so the store finds the whole text.
        file.close();

        auto forecast = store();
        m_peer->serve(path, 503, "");
        QStringList messages;
        // Collects the messages in order, because the failed fetch replaces the one about the
        // unreadable file before load() ends.
        connect(forecast.get(), &FusionForecastStore::messageChanged, this,
                [&] { messages.append(forecast->message()); });
        TestSupport::wait(forecast->load());
        QCOMPARE(messages, QStringList({unreadable, prefix + unreachable}));
        QVERIFY(!forecast->feed());
        // A failed fetch leaves even an unreadable cache as it is.
        QCOMPARE(readAll(cache()), broken);

        // A new store, because the first has already read its file and would not look at it again.
        auto again = store();
        serve(generated(-2));
        TestSupport::wait(again->load());
        QVERIFY(again->feed());
        QCOMPARE(again->message(), QString());
        // The unreadable file is moved to the backup by the good save, so its content can still be
        // inspected.
        QCOMPARE(readAll(backup()), broken);
    }

    void failingSaveKeepsTheDocument()
    {
        // A plain file where the data folder should be: nothing can be written.
        const QString blocked = m_data + "-blocked";
        QFile plain(blocked);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        auto forecast = store(blocked);
        const FusionForecast served = generated(-3);
        serve(served);
        TestSupport::wait(forecast->refresh(false));
        // The fetched document is kept and not marked local, since it did come from the server;
        // just the message tells of the failed save.
        QCOMPARE(forecast->feed(), std::optional(served));
        QVERIFY(!forecast->local());
        QVERIFY(forecast->message().startsWith("Daten geladen, lokale Sicherung fehlgeschlagen: "));
    }

    void changedAddressAppliesAtTheNextFetch()
    {
        auto forecast = store();
        serve(generated(-1));
        TestSupport::wait(forecast->refresh(true));
        QCOMPARE(requests(), 1);
        LocalHttpPeer other;
        FeedNetwork::shared().setSslConfiguration(other.clientConfiguration());
        // Newer than the first document by one second, so it cannot be refused as older.
        other.serve("/other.json", 200, encoded(generated(0)));
        ConnectionSettings settings;
        settings.urls.insert("fusion", other.url("/other.json").toString());
        // The store is told nothing. It has to look the address up when it fetches, and the first
        // server's count must stay at one.
        ConnectionPreferences::install(settings);
        TestSupport::wait(forecast->refresh(true));
        QCOMPARE(other.requests().size(), 1);
        QCOMPARE(requests(), 1);
        QCOMPARE(forecast->message(), QString());
    }
};

ENLUMO_TEST(FusionForecastStoreTest)
#include "tst_FusionForecastStore.moc"
