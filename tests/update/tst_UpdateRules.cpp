/*
 * These data-driven tests pin down the pure rules of the updater: which feed documents decode,
 * which releases and download addresses are accepted, how versions are ranked, and what the German
 * messages say. Most cases go straight to static functions of UpdateService, UpdateInfo and
 * NativeUpdateError. Only the setting and installed-copy tests touch the disk, and they begin with
 * a fresh home folder so that nothing stored earlier can sway them. Expected messages and JSON are
 * spelled out in full, so a change of wording or key order has to be made here too.
 */
#include "platform/Settings.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "update/NativeUpdateError.h"
#include "update/UpdateInfo.h"
#include "update/UpdateService.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Qt Test keeps column values in QVariant, so the enum must be a known metatype before
// versionComparison can use it in addColumn and QFETCH.
Q_DECLARE_METATYPE(UpdateService::Ordering)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Baseline that has to pass every release rule. The rows of releaseRules change one field of it at
// a time, and feedEncodingKeepsTheKeyOrder repeats its values literally in the expected bytes, so
// an edit here must be carried over there.
UpdateInfo release()
{
    UpdateInfo info;
    info.version = QStringLiteral("2.0");
    info.build = QStringLiteral("7");
    info.downloadURL = QUrl(QStringLiteral("https://updates.home.arpa/updates/Enlumo/Enlumo-2.0.tar.xz"));
    info.size = 150000000;
    // A SHA-256 digest is 32 bytes, which makes 64 hex digits.
    info.sha256 = QString(64, u'a');
    return info;
}

// Creates the folder with its missing parents. WriteOnly truncates, so calling this again for the
// same bundle replaces its description, which locationNoticeFindsTheInstalledCopy uses to imitate
// an update on disk.
void writeInfo(const QString& bundle, const QByteArray& json)
{
    QDir().mkpath(bundle);
    QFile file(bundle + QStringLiteral("/Info.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json);
}

} // namespace

// Each slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once per row; slots without such a partner run once.
class UpdateRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void releaseRules_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("valid");
        // The empty field name matches no branch in releaseRules, so the untouched baseline is
        // checked. If it failed, the refusals below would prove nothing about the field they
        // change.
        QTest::newRow("as announced") << ""
                                      << "" << true;
        QTest::newRow("no build") << "build"
                                  << "<none>" << false;
        // Here the optional holds a value, the empty text. Testing only for presence would let it
        // through.
        QTest::newRow("empty build") << "build"
                                     << "" << false;
        // A build is stricter than a version: dotted numbers are accepted for the version below
        // but refused here.
        QTest::newRow("build 7.1") << "build"
                                   << "7.1" << false;
        QTest::newRow("build with letter") << "build"
                                           << "7a" << false;
        QTest::newRow("version 1.2.3") << "version"
                                       << "1.2.3" << true;
        // Leading zeros are allowed, as is a version made of a single number.
        QTest::newRow("version 0042") << "version"
                                      << "0042" << true;
        // Empty pieces are refused in a release, although compareVersions drops them and ranks
        // 1..2 equal to 1.2.
        QTest::newRow("version 1..2") << "version"
                                      << "1..2" << false;
        QTest::newRow("version .1") << "version"
                                    << ".1" << false;
        QTest::newRow("version 1.") << "version"
                                    << "1." << false;
        QTest::newRow("version 1.2a") << "version"
                                      << "1.2a" << false;
        QTest::newRow("version v1") << "version"
                                    << "v1" << false;
        // This number is above 9223372036854775807, the largest signed 64-bit value, yet would
        // still fit an unsigned one.
        QTest::newRow("version 20 digits") << "version"
                                           << "12345678901234567890" << false;
        // Inserting the dot after the first of 39 digits gives 40 characters: one digit, the dot
        // and 38 more digits.
        QTest::newRow("version 40 characters") << "version" << QString(39, u'1').insert(1, u'.') << false;
        QTest::newRow("no size") << "size"
                                 << "<none>" << false;
        QTest::newRow("size 0") << "size"
                                << "0" << false;
        QTest::newRow("size 1") << "size"
                                << "1" << true;
        // The upper limit is inclusive: two thousand million bytes pass and a single byte more, in
        // the next row, does not.
        QTest::newRow("size 2,000,000,000") << "size"
                                            << "2000000000" << true;
        QTest::newRow("size 2,000,000,001") << "size"
                                            << "2000000001" << false;
        QTest::newRow("63 digit checksum") << "sha256" << QString(63, u'a') << false;
        // The length is right at 63 + 1 = 64 characters, so only a check of the digits themselves
        // can refuse this one.
        QTest::newRow("non-hex checksum") << "sha256" << QString(63, u'a') + u'g' << false;
        // Upper-case digits are valid in the feed. The scheduling tests expect the install plan to
        // carry the checksum in lower case.
        QTest::newRow("upper-case checksum") << "sha256" << QString(64, u'F') << true;
        QTest::newRow("no checksum") << "sha256"
                                     << "<none>" << false;
        QTest::newRow("minimum 14.0") << "minimum"
                                      << "14.0" << true;
        QTest::newRow("minimum 14.x") << "minimum"
                                      << "14.x" << false;
    }
    void releaseRules()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, valid);
        UpdateInfo info = release();
        const std::optional<QString> text =
            value == QLatin1String("<none>") ? std::nullopt : std::optional<QString>(value);
        // Size rows have to be plain digits: toLongLong returns 0 for text it cannot read, which
        // would turn the row into a second test of size 0.
        if (field == "build")
            info.build = text;
        else if (field == "version")
            info.version = value;
        else if (field == "size")
            info.size = text ? std::optional<qint64>(text->toLongLong()) : std::nullopt;
        else if (field == "sha256")
            info.sha256 = text;
        else if (field == "minimum")
            info.minimumMacOS = text;
        QCOMPARE(UpdateService::validRelease(info), valid);
    }

    void trustedDownloadAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("trusted");
        // The scheme is left out so that rows can put http or a user name in front of the same
        // host and folder.
        const QString base = QStringLiteral("updates.home.arpa/updates/Enlumo/");
        QTest::newRow("the archive") << "https://" + base + "Enlumo-2.0.tar.xz" << true;
        // Host names ignore case and QUrl lower-cases them while parsing. The path keeps its case,
        // which is why the upper-case suffix further down is refused.
        QTest::newRow("host in capitals")
            << "https://UPDATES.HOME.ARPA/updates/Enlumo/Enlumo-2.0.tar.xz" << true;
        // Writing the default HTTPS port explicitly makes QUrl::port() return 443 instead of -1,
        // and both forms have to be accepted.
        QTest::newRow("port 443") << "https://updates.home.arpa:443/updates/Enlumo/Enlumo-2.0.tar.xz" << true;
        QTest::newRow("plain http") << "http://" + base + "Enlumo-2.0.tar.xz" << false;
        QTest::newRow("another host")
            << "https://example.home.arpa/updates/Enlumo/Enlumo-2.0.tar.xz" << false;
        QTest::newRow("port 8443") << "https://updates.home.arpa:8443/updates/Enlumo/Enlumo-2.0.tar.xz"
                                   << false;
        QTest::newRow("user name") << "https://u@" + base + "Enlumo-2.0.tar.xz" << false;
        QTest::newRow("query") << "https://" + base + "Enlumo-2.0.tar.xz?x=1" << false;
        // QUrl tells an empty query from an absent one through hasQuery(). Looking only at whether
        // the query text is empty would miss this row, and the same goes for the fragment below.
        QTest::newRow("empty query") << "https://" + base + "Enlumo-2.0.tar.xz?" << false;
        QTest::newRow("empty fragment") << "https://" + base + "Enlumo-2.0.tar.xz#" << false;
        QTest::newRow("outside the folder")
            << "https://updates.home.arpa/updates/Other/Enlumo-2.0.tar.xz" << false;
        // %2F is an encoded slash. Decoded, the last part reads ../../Enlumo-2.0.tar.xz and climbs
        // two folders, although the raw text still begins with the right folder.
        QTest::newRow("dot dot") << "https://" + base + "..%2F..%2FEnlumo-2.0.tar.xz" << false;
        QTest::newRow("upper-case suffix") << "https://" + base + "Enlumo-2.0.TAR.XZ" << false;
        QTest::newRow("a disk image") << "https://" + base + "Enlumo-2.0.dmg" << false;
        // Lying somewhere below the update folder is not enough; the archive must sit directly in
        // it.
        QTest::newRow("in a subfolder") << "https://" + base + "old/Enlumo-2.0.tar.xz" << false;
    }
    void trustedDownloadAddress()
    {
        QFETCH(QString, url);
        QFETCH(bool, trusted);
        // The second argument is the feed address. The accepted rows share its host and folder, so
        // moving the default feed means rewriting this table.
        QCOMPARE(UpdateService::isTrustedDownloadURL(QUrl(url), UpdateService::defaultFeedURL()), trusted);
    }

    void feedAddressAndItsMessage()
    {
        // The address and the error text that names its host and folder are checked together,
        // because the text is a fixed German sentence that must follow any move of the feed.
        QCOMPARE(UpdateService::defaultFeedURL(),
                 QStringLiteral("https://updates.home.arpa/updates/Enlumo/appcast.json"));
        QCOMPARE(UpdateService::shared().feedURLString(), UpdateService::defaultFeedURL());
        QCOMPARE(
            NativeUpdateError::invalidDownloadURL().message(),
            QStringLiteral(
                "Die Update-Adresse muss ein HTTPS-Archiv unter updates.home.arpa/updates/Enlumo/ sein."));
    }

    // Comparison is lenient where validRelease is strict: odd input gets a rank instead of a
    // refusal. The result describes a relative to b, so descending means that a is the newer one.
    void versionComparison_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<UpdateService::Ordering>("order");
        using O = UpdateService::Ordering;
        // Pieces are compared as numbers, 10 against 9. Compared as text, 1.10 would sort before
        // 1.9 and users of 1.9 would never be offered it.
        QTest::newRow("1.10 > 1.9") << "1.10"
                                    << "1.9" << O::descending;
        QTest::newRow("1.9 < 1.10") << "1.9"
                                    << "1.10" << O::ascending;
        // Missing pieces at the end count as 0.
        QTest::newRow("1.0 = 1.0.0") << "1.0"
                                     << "1.0.0" << O::same;
        QTest::newRow("v1.0.0 = 1") << "v1.0.0"
                                    << "1" << O::same;
        QTest::newRow("v2 = 2") << "v2"
                                << "2" << O::same;
        QTest::newRow("spaces and V") << " V2.1 "
                                      << "2.1" << O::same;
        // A suffix does not lower the rank: someone running 2.0-beta counts as already having 2.0.
        QTest::newRow("2.0-beta = 2.0") << "2.0-beta"
                                        << "2.0" << O::same;
        QTest::newRow("1.2.x = 1.2.0") << "1.2.x"
                                       << "1.2.0" << O::same;
        QTest::newRow("empty = 0") << ""
                                   << "0" << O::same;
        // The empty piece is dropped, not read as 0. Otherwise the left side would be 1.0.2 and
        // rank below 1.2.
        QTest::newRow("dropped empty pieces") << "1..2"
                                              << "1.2" << O::same;
        // Twenty nines exceed even an unsigned 64-bit number. The piece then counts as 0, so an
        // absurdly large version ranks lowest, not highest.
        QTest::newRow("too large counts 0") << "99999999999999999999"
                                            << "0" << O::same;
        // Build numbers go through the same comparison, as versions with a single piece.
        QTest::newRow("build 8 > 7") << "8"
                                     << "7" << O::descending;
    }
    void versionComparison()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(UpdateService::Ordering, order);
        QCOMPARE(UpdateService::compareVersions(a, b), order);
    }

    // The wording switches at 64000 received bytes. Below that the text suggests checking whether
    // the archive is on the server at all; from 64000 on it only reports the two sizes. Rows on
    // both sides of the limit pin it down, and an address, when given, is added in brackets.
    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("actual");
        QTest::addColumn<bool>("withAddress");
        QTest::addColumn<QString>("message");
        QTest::newRow("512 bytes")
            << qint64(512) << false
            << "Der Server hat nur 512 statt 150000000 Bytes geliefert. Bitte prüfen, ob das "
               "Archiv neben appcast.json liegt.";
        QTest::newRow("63999 with address") << qint64(63999) << true
                                            << "Der Server hat nur 63999 statt 150000000 Bytes geliefert "
                                               "(https://h/updates/Enlumo/a.tar.xz). Bitte "
                                               "prüfen, ob das Archiv neben appcast.json liegt.";
        QTest::newRow("64000") << qint64(64000) << false
                               << "Die Downloadgröße stimmt nicht: erwartet 150000000, erhalten 64000 Bytes.";
        QTest::newRow("149999999 with address")
            << qint64(149999999) << true
            << "Die Downloadgröße stimmt nicht: erwartet 150000000, erhalten 149999999 Bytes "
               "(https://h/updates/Enlumo/a.tar.xz).";
    }
    void sizeTexts()
    {
        QFETCH(qint64, actual);
        QFETCH(bool, withAddress);
        QFETCH(QString, message);
        const std::optional<QString> url =
            withAddress ? std::optional<QString>(QStringLiteral("https://h/updates/Enlumo/a.tar.xz"))
                        : std::nullopt;
        QCOMPARE(NativeUpdateError::sizeMismatch(150000000, actual, url).message(), message);
    }

    // Five errors are nested, thrown from the inside out, so the innermost cause is fünf and the
    // outermost is eins. The diagnostic starts at the outermost and stops after four entries:
    // eins, the NativeUpdateError, drei, vier. The root cause fünf is cut off.
    void diagnosticListsAtMostFourCauses()
    {
        try {
            try {
                try {
                    try {
                        try {
                            throw AppError(QStringLiteral("fünf"));
                        } catch (...) {
                            // throw_with_nested attaches the exception currently being handled, so
                            // it only builds the chain when called inside the catch block.
                            std::throw_with_nested(AppError(QStringLiteral("vier")));
                        }
                    } catch (...) {
                        std::throw_with_nested(AppError(QStringLiteral("drei")));
                    }
                } catch (...) {
                    std::throw_with_nested(NativeUpdateError::unexpectedResponse());
                }
            } catch (...) {
                std::throw_with_nested(AppError(QStringLiteral("eins")));
            }
        } catch (const std::exception& error) {
            const QStringList items = UpdateService::diagnostic(error).split(QStringLiteral(" → "));
            QCOMPARE(items.size(), 4);
            QVERIFY(items[0].endsWith(QStringLiteral("): eins")));
            // throw_with_nested throws an unnamed type derived from the error it is given. The
            // entry must still show the plain class name and code.
            QVERIFY2(items[1].contains(QStringLiteral("NativeUpdateError (7): Der Update-Server")),
                     qPrintable(items[1]));
            QVERIFY(items[3].endsWith(QStringLiteral("): vier")));
        }
        // An error without a cause gives one entry, with no arrow.
        QCOMPARE(UpdateService::diagnostic(AppError(QStringLiteral("allein"))),
                 QStringLiteral("AppError (0): allein"));
    }

    // Decoding checks the shape of the document only: required keys and JSON types. Whether the
    // values make sense is left to validRelease, so a minimal feed without size or checksum
    // decodes here and would be refused there.
    void feedDocument_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("minimal") << QByteArray("{\"version\":\"2.0\",\"download_url\":\"https://h/a\"}")
                                 << true;
        // A null counts like a missing key, and unknown keys are ignored, so the feed can gain
        // fields without breaking installed copies.
        QTest::newRow("nulls and unknown keys")
            << QByteArray("{\"version\":\"2.0\",\"download_url\":\"https://h/"
                          "a\",\"build\":null,\"size\":null,\"x\":[1]}")
            << true;
        QTest::newRow("no version") << QByteArray("{\"download_url\":\"https://h/a\"}") << false;
        QTest::newRow("no address") << QByteArray("{\"version\":\"2.0\"}") << false;
        QTest::newRow("version number")
            << QByteArray("{\"version\":2,\"download_url\":\"https://h/a\"}") << false;
        QTest::newRow("size as text")
            << QByteArray("{\"version\":\"2\",\"download_url\":\"https://h/a\",\"size\":\"5\"}") << false;
        QTest::newRow("size fraction")
            << QByteArray("{\"version\":\"2\",\"download_url\":\"https://h/a\",\"size\":1.5}") << false;
        // This is 2^63, one more than a qint64 can hold. It has to be refused, not wrapped or
        // rounded.
        QTest::newRow("size beyond 64 bits")
            << QByteArray("{\"version\":\"2\",\"download_url\":\"https://h/a\",\"size\":9223372036854775808}")
            << false;
        QTest::newRow("build number")
            << QByteArray("{\"version\":\"2\",\"download_url\":\"https://h/a\",\"build\":7}") << false;
        QTest::newRow("array") << QByteArray("[]") << false;
    }
    void feedDocument()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        // Accepted rows pass when decode returns at all; an escaping exception fails the test.
        // Refused rows must throw UpdateFeedError, as another exception type does not count.
        if (accepted)
            UpdateInfo::decode(json);
        else
            QVERIFY_THROWS_EXCEPTION(UpdateFeedError, UpdateInfo::decode(json));
    }

    void feedEncodingKeepsTheKeyOrder()
    {
        UpdateInfo info = release();
        info.releaseNotes = QStringLiteral("Neu");
        // This is 2^53 + 1. Passed through a double it would come back as 9007199254740992, and
        // both comparisons below would fail.
        info.size = 9007199254740993; // exact beyond a double
        const QByteArray bytes = info.encode();
        // QJsonObject sorts its keys, which would put build first, so this order cannot come from
        // a plain QJsonObject. The unset minimum system version leaves no key behind, not even a
        // null.
        QCOMPARE(bytes,
                 QByteArray("{\"version\":\"2.0\",\"build\":\"7\",\"size\":9007199254740993,\"sha256\":\"") +
                     QByteArray(64, 'a') +
                     "\",\"download_url\":\"https://updates.home.arpa/updates/Enlumo/Enlumo-2.0.tar.xz\","
                     "\"release_notes\":\"Neu\"}");
        QCOMPARE(UpdateInfo::decode(bytes), info);
    }

    void checkAtLaunchSetting()
    {
        // The first check expects the default for a user who never chose, so no stored setting may
        // exist yet.
        TestSupport::useFreshHome();
        QVERIFY(UpdateService::checksAtLaunch());
        UpdateService::setChecksAtLaunch(false);
        QVERIFY(!UpdateService::checksAtLaunch());
        // Reads the value past UpdateService to fix the key name. Renaming the key would lose the
        // choice users have already stored.
        QCOMPARE(Settings::open()->value(QStringLiteral("Enlumo_update_check_at_launch")).toBool(), false);
    }

    // Three facts decide the kind: whether the installed copy is newer, whether it has the running
    // path, and, if it is not newer, whether the running copy lies elsewhere. Newer gives restart
    // at the same path and stale elsewhere; not newer gives no message at the same path and other
    // elsewhere.
    void locationMessage_data()
    {
        QTest::addColumn<QString>("installedVersion");
        QTest::addColumn<QString>("installedBuild");
        QTest::addColumn<bool>("samePath");
        QTest::addColumn<QString>("kind");
        // The running copy is 2.3 build 5.
        QTest::newRow("newer version, same place") << "2.4"
                                                   << "1" << true << "restart";
        QTest::newRow("newer version, elsewhere") << "2.4"
                                                  << "1" << false << "stale";
        QTest::newRow("newer build, same place") << "2.3"
                                                 << "6" << true << "restart";
        QTest::newRow("newer build, elsewhere") << "2.3"
                                                << "6" << false << "stale";
        QTest::newRow("same, same place") << "2.3"
                                          << "5" << true << "none";
        QTest::newRow("same, elsewhere") << "2.3"
                                         << "5" << false << "other";
        QTest::newRow("older build, elsewhere") << "2.3"
                                                << "4" << false << "other";
        // The version decides before the build: 2.2 is older than 2.3 even though its build 9 is
        // higher than 5.
        QTest::newRow("older version, same place") << "2.2"
                                                   << "9" << true << "none";
        QTest::newRow("older version, elsewhere") << "2.2"
                                                  << "9" << false << "other";
        // Build 0 ranks below the running build 5, so an installed copy of unknown build never
        // looks newer at the same version.
        QTest::newRow("no build installed") << "2.3"
                                            << "0" << true << "none";
    }
    void locationMessage()
    {
        QFETCH(QString, installedVersion);
        QFETCH(QString, installedBuild);
        QFETCH(bool, samePath);
        QFETCH(QString, kind);
        const QString installed = QStringLiteral("/opt/Enlumo");
        const QString current = samePath ? installed : QStringLiteral("/home/u/Downloads/Enlumo");
        const std::optional<QString> message =
            UpdateService::locationMessage(current, "2.3", "5", installed, installedVersion, installedBuild);
        if (kind == "none") {
            QCOMPARE(message, std::nullopt);
        } else if (kind == "restart") {
            QCOMPARE(*message, "Die laufende App ist noch Build 5; auf dem Datenträger liegt bereits Build " +
                                   installedBuild +
                                   ". Eingaben speichern und Enlumo vollständig beenden und neu starten.");
        } else if (kind == "stale") {
            QCOMPARE(*message,
                     "Veraltete App-Kopie gestartet (2.3, Build 5). Unter /opt/Enlumo liegt " +
                         installedVersion + ", Build " + installedBuild +
                         ". Bitte Eingaben speichern, Enlumo beenden und das installierte Enlumo starten.");
        } else {
            QCOMPARE(*message,
                     QStringLiteral("Enlumo läuft aus /home/u/Downloads/Enlumo. Installierte Kopie: "
                                    "/opt/Enlumo. Eine Kopie außerhalb des Installationsorts wird durch "
                                    "Updates nicht ersetzt."));
        }
    }

    // Runs the whole lookup on real folders: pick the first candidate that is this program,
    // resolve links, then judge as in locationMessage. The steps build on each other, since files
    // written early are still there later, so their order matters.
    void locationNoticeFindsTheInstalledCopy()
    {
        const QString home = TestSupport::useFreshHome();
        const QString system = home + "/opt/Enlumo";
        const QString user = home + "/.local/opt/Enlumo";
        // The running version and build come from the test program itself, so the descriptions
        // written below match it whatever number it was built with.
        const QString current = UpdateService::currentVersion();
        const QString build = UpdateService::currentBuild();
        UpdateService::Configuration configuration = UpdateService::defaults();
        configuration.installCandidates = {system, user};
        configuration.runningBundle = user;

        // Neither candidate exists.
        QCOMPARE(UpdateService(configuration).locationNotice(), std::nullopt);

        // The first place holds another program: the second one is compared.
        writeInfo(system, "{\"identifier\":\"org.example.Other\",\"version\":\"99\"}");
        // The entry just written to the first place claims version 99. Were its identifier
        // ignored, it would look newer and produce a message instead of silence.
        writeInfo(user, "{\"identifier\":\"be.zq4.Enlumo\",\"version\":\"" + current.toUtf8() +
                            "\",\"build\":\"" + build.toUtf8() + "\"}");
        QCOMPARE(UpdateService(configuration).locationNotice(), std::nullopt);

        // Reached through a link, the running copy is the installed one.
        QFile::link(user, home + "/Enlumo-link");
        // Without resolving the link the paths would differ, and the notice would say that the app
        // runs from outside its install location.
        configuration.runningBundle = home + "/Enlumo-link";
        QCOMPARE(UpdateService(configuration).locationNotice(), std::nullopt);

        // The same copy replaced on disk by a later build: restart.
        writeInfo(user, "{\"identifier\":\"be.zq4.Enlumo\",\"version\":\"" + current.toUtf8() +
                            "\",\"build\":\"99999\"}");
        QVERIFY(UpdateService(configuration)
                    .locationNotice()
                    ->startsWith("Die laufende App ist noch Build " + build));

        // The first place is the real copy and says nothing: the second is not consulted.
        writeInfo(system, "{\"identifier\":\"be.zq4.Enlumo\",\"version\":\"0.0.1\"}");
        // The second place still holds build 99999. If the search went on after the first match,
        // that newer copy elsewhere would produce the stale message, so silence proves that it
        // stopped.
        configuration.runningBundle = system;
        QCOMPARE(UpdateService(configuration).locationNotice(), std::nullopt);

        // A copy elsewhere, the installed one given through a link and without build.
        QDir().mkpath(home + "/real");
        QFile::link(home + "/real", home + "/opt-link");
        writeInfo(home + "/real",
                  "{\"identifier\":\"be.zq4.Enlumo\",\"version\":\"" + current.toUtf8() + "\"}");
        configuration.installCandidates = {home + "/opt-link"};
        configuration.runningBundle = user;
        // The installed copy has the same version but no build, so it is not newer, and the
        // running copy lies elsewhere: the other message. It names the resolved folder, not the
        // link given as candidate.
        QCOMPARE(*UpdateService(configuration).locationNotice(),
                 "Enlumo läuft aus " + user + ". Installierte Kopie: " + home +
                     "/real. Eine Kopie außerhalb des Installationsorts wird durch Updates nicht ersetzt.");
    }
};

// The moc output is included below because the Q_OBJECT class is defined in a .cpp file; without
// it the meta-object that lists the slots would be missing.
ENLUMO_TEST(UpdateRulesTest)
#include "tst_UpdateRules.moc"
