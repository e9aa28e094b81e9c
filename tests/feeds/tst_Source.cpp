/*
 * Pins down the fixed vocabulary of Source and how ConnectionPreferences chooses a feed's address.
 * The raw values matter beyond this class: they serve as keys for address overrides and, with
 * .json appended, as file names that BackupFiles must know. Installed connection settings are
 * shared state, which is why they are reset before each test.
 */
#include "core/BackupFiles.h"
#include "feeds/ConnectionPreferences.h"
#include "feeds/ConnectionSettings.h"
#include "feeds/Source.h"
#include "support/TestRegistry.h"

#include <QTest>

class SourceTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before each test function, so an override installed by one test does not
    // reach the next.
    void init() { ConnectionPreferences::install(ConnectionSettings()); }

    void casesInOrderWithTheirVocabulary()
    {
        const auto& cases = Source::allCases();
        QStringList raws, titles, urls;
        for (Source source : cases) {
            raws << source.rawValue();
            titles << source.title();
            urls << source.defaultURL().toString();
            QCOMPARE(Source::fromRawValue(source.rawValue()), std::optional<Source>(source));
        }
        // The order is checked too; the first and last URL below depend on it.
        QCOMPARE(raws, (QStringList{"house", "studio", "pulsar", "tesla", "teslaHistory"}));
        QCOMPARE(titles, (QStringList{"PV Haus", "PV Atelier", "Pulsar Plus", "Tesla Momentaufnahme",
                                      "Tesla Ladehistorie"}));
        QCOMPARE(urls.first(), QStringLiteral("https://%1/fronius.json").arg(feedHost()));
        QCOMPARE(urls.last(), QStringLiteral("https://%1/tesla/tesla_charger_history.json").arg(feedHost()));
    }

    void everyCacheFileIsBackedUp()
    {
        for (Source source : Source::allCases())
            QVERIFY(BackupFiles::supported(source.rawValue() + QStringLiteral(".json")));
    }

    // Lookup does no case folding: "Tesla" and "teslahistory" differ from known raw values only in
    // case and still find nothing.
    void rawValueIsCaseSensitive()
    {
        QVERIFY(!Source::fromRawValue(u"Tesla"));
        QVERIFY(!Source::fromRawValue(u"teslahistory"));
        QVERIFY(!Source::fromRawValue(u""));
    }

    void onlyTheWallboxIsRetired()
    {
        for (Source source : Source::allCases())
            QCOMPARE(source.isRetired(), source == Source::pulsar);
        QCOMPARE(
            Source(Source::pulsar).retirementNote(),
            std::optional<QString>(QStringLiteral("Defekt und außer Betrieb. Automatische Abrufe sind "
                                                  "deaktiviert; vorhandene Ladehistorie bleibt erhalten.")));
        QVERIFY(!Source(Source::tesla).retirementNote());
    }

    void overrideAppliesToItsFeedOnly()
    {
        ConnectionSettings settings;
        settings.urls.insert(QStringLiteral("studio"),
                             QStringLiteral("https://pv.example.test:8443/aps.json?x=1"));
        // Port and query must survive unchanged, and a feed without an entry falls back to its
        // default URL.
        ConnectionPreferences::install(settings);
        QCOMPARE(ConnectionPreferences::url(Source::studio),
                 QUrl(QStringLiteral("https://pv.example.test:8443/aps.json?x=1")));
        QCOMPARE(ConnectionPreferences::url(Source::house), Source(Source::house).defaultURL());
    }
};

ENLUMO_TEST(SourceTest)
#include "tst_Source.moc"
