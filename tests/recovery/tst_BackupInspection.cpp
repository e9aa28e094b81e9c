/*
 * Checks how BackupInspection reads a backup: the limits on size and file count, the errors for a
 * bad envelope or file, and the entries and warnings of an accepted one. Tests of rejected input
 * go through failure, which turns the exception into prefixed text. Envelopes come from withFiles
 * when the encoded text itself must be wrong, and from RecoveryFixture::envelope when raw content
 * is enough.
 */
#include "RecoveryFixture.h"
#include "core/MeterError.h"
#include "platform/AppError.h"
#include "recovery/BackupInspection.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace RecoveryFixture;

namespace {

// Returns an empty string if the bytes are accepted. Otherwise the prefix tells which handler
// caught the error, so even an error with an empty message differs from acceptance. The MeterError
// handler stands first and therefore decides the label for that type; exceptions of other types
// pass through to the caller.
QString failure(const QByteArray& bytes)
{
    try {
        BackupInspection::inspect(bytes);
    } catch (const MeterError& error) {
        return QStringLiteral("meter: ") + error.message();
    } catch (const AppError& error) {
        return QStringLiteral("other: ") + error.message();
    }
    return {};
}

// Unlike envelope, this takes the values of files as they are to appear in the JSON, so a test can
// supply broken Base64 or a number instead of a string. Keys in extra replace the defaults.
QByteArray withFiles(const QJsonObject& files, const QJsonObject& extra = {})
{
    QJsonObject object{{QStringLiteral("format"), QStringLiteral("Enlumo-backup-v1")},
                       {QStringLiteral("created"), QStringLiteral("2026-03-01T10:00:00+01:00")},
                       {QStringLiteral("encoding"), QStringLiteral("base64")},
                       {QStringLiteral("files"), files}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Includes the prefix added by failure, so it can be compared with the result directly.
const QString formatMessage = QStringLiteral("meter: Unbekanntes oder ungültiges Sicherungsformat.");

} // namespace

class BackupInspectionTest : public QObject
{
    Q_OBJECT

private slots:
    void sizeComesBeforeParsing()
    {
        // 512 MiB is 536870912 bytes, so this is one byte over. The content is not JSON either;
        // getting the size message shows that the size is tested before the parser sees the data.
        QByteArray over(536870913, 'x');
        QCOMPARE(failure(over), QStringLiteral("meter: JSON-Sicherung größer als 512 MiB; bitte eine lokale "
                                               "Ordnersicherung verwenden."));
        over.chop(1);
        // Exactly the limit is read, and fails as the JSON it is not.
        QVERIFY(failure(over).startsWith(QStringLiteral("other: ")));
    }

    // The expected column has three forms, told apart in envelopeErrors: empty means any error
    // labelled "other: ", the bare "meter: " means any MeterError, and longer text must match
    // completely. Apart from the first two rows, each starts from a well-formed envelope and
    // spoils its content.
    void envelopeErrors_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected"); // empty: the reader's own error
        const QJsonObject one{
            {QStringLiteral("meter-readings.json"), QString::fromLatin1(meterFile().toBase64())}};
        auto changed = [&](const QString& key, const QJsonValue& value) {
            return withFiles(one, QJsonObject{{key, value}});
        };
        QTest::newRow("not json") << QByteArray("nicht json") << QString();
        QTest::newRow("no files") << QByteArray(
                                         R"({"format":"Enlumo-backup-v1","created":"2026-03-01T10:00:00Z",
            "encoding":"base64"})")
                                  << QString();
        QTest::newRow("files not strings")
            << withFiles(QJsonObject{{QStringLiteral("a.json"), 1}}) << QString();
        QTest::newRow("version 2") << changed(QStringLiteral("format"), QStringLiteral("Enlumo-backup-v2"))
                                   << formatMessage;
        QTest::newRow("encoding") << changed(QStringLiteral("encoding"), QStringLiteral("base32"))
                                  << formatMessage;
        QTest::newRow("fraction") << changed(QStringLiteral("created"),
                                             QStringLiteral("2026-03-01T10:00:00.5Z"))
                                  << formatMessage;
        QTest::newRow("no zone") << changed(QStringLiteral("created"), QStringLiteral("2026-03-01T10:00:00"))
                                 << formatMessage;
        QTest::newRow("empty files") << withFiles({}) << formatMessage;
        QTest::newRow("unsafe") << withFiles(
                                       QJsonObject{{QStringLiteral("../x.json"), QStringLiteral("e30=")}})
                                << QStringLiteral("meter: Unsicherer Sicherungspfad: ../x.json");
        QTest::newRow("backslash") << withFiles(QJsonObject{
                                          {QStringLiteral("Tapo\\a.json"), QStringLiteral("e30=")}})
                                   << QStringLiteral("meter: Unsicherer Sicherungspfad: Tapo\\a.json");
        // "Tapo/..." sorts before "connections.json", so its bad Base64 wins.
        QTest::newRow("base64 before unsafe")
            << withFiles(QJsonObject{{QStringLiteral("Tapo/a.json"), QStringLiteral("e30")},
                                     {QStringLiteral("z/../b.json"), QStringLiteral("e30=")}})
            << QStringLiteral("meter: Ungültiger Base64-Inhalt: Tapo/a.json");
        // A lenient Base64 decoder would skip the line break and still produce content. The
        // expected error holds inspection to strict decoding.
        QTest::newRow("line break") << withFiles(QJsonObject{
                                           {QStringLiteral("planning.json"), QStringLiteral("e3\n0=")}})
                                    << QStringLiteral("meter: Ungültiger Base64-Inhalt: planning.json");
        QTest::newRow("missing padding")
            << withFiles(QJsonObject{{QStringLiteral("planning.json"), QStringLiteral("e30")}})
            << QStringLiteral("meter: Ungültiger Base64-Inhalt: planning.json");
        // The envelope and the Base64 are well formed here; it is the version inside the decoded
        // file that is refused. The fixture's meterFile writes version 1.
        QTest::newRow("meter version")
            << withFiles(QJsonObject{
                   {QStringLiteral("billing-periods.json"),
                    QString::fromLatin1(QByteArray(R"({"readings":[],"version":2})").toBase64())}})
            << QStringLiteral("meter: Unbekannte Zählerdateiversion in billing-periods.json");
        // The last line has no newline, whereas the day file accepted in entriesAndWarningsInOrder
        // ends with one. Only the prefix is expected, so the wording of the error stays open.
        QTest::newRow("unfinished day")
            << withFiles(QJsonObject{{QStringLiteral("Tapo/history-2026-03-01.jsonl"),
                                      QString::fromLatin1(QByteArray("[]\n[]").toBase64())}})
            << QStringLiteral("meter: ");
        // The envelope parses but the decoded file does not, and that error carries the "other: "
        // label just like an unreadable envelope.
        QTest::newRow("broken json") << withFiles(
                                            QJsonObject{{QStringLiteral("planning.json"),
                                                         QString::fromLatin1(QByteArray("{").toBase64())}})
                                     << QString();
    }

    void envelopeErrors()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        const QString actual = failure(bytes);
        // Must come before the prefix checks, so that wrongly accepted input is reported as
        // "accepted" and not as a text mismatch.
        QVERIFY2(!actual.isEmpty(), "accepted");
        if (expected.isEmpty())
            QVERIFY2(actual.startsWith(QStringLiteral("other: ")), qPrintable(actual));
        else if (expected == QStringLiteral("meter: "))
            QVERIFY2(actual.startsWith(expected), qPrintable(actual));
        else
            QCOMPARE(actual, expected);
    }

    // Hidden files are skipped with a warning but still count towards the limit: 100000 of them
    // pass, one more gives the format error. Their content "!" is not valid Base64, so acceptance
    // also shows that skipped files are not decoded.
    void fileCountLimit()
    {
        // Written as text: a QJsonObject of this size is slow to build.
        auto bytes = [](int count) {
            QByteArray files;
            // The comma goes before each entry but the first, giving ".h0":"!",".h1":"!" and so
            // on. The index keeps the names distinct, so the number of keys equals count.
            for (int i = 0; i < count; ++i)
                files += (i ? ",\".h" : "\".h") + QByteArray::number(i) + "\":\"!\"";
            return QByteArray(R"({"format":"Enlumo-backup-v1","created":"2026-03-01T10:00:00Z",)"
                              R"("encoding":"base64","files":{)") +
                   files + "}}";
        };
        QCOMPARE(failure(bytes(100000)), QString());
        QCOMPARE(failure(bytes(100001)), formatMessage);
    }

    // Entries follow the code point order of their names, so capitals come before small letters.
    // Warnings follow the same order for the files, then name the excluded ones, then the missing
    // meter file. The unknown envelope key is tolerated, and the invalid content of .DS_Store and
    // notes.json does no harm because both are skipped.
    void entriesAndWarningsInOrder()
    {
        QByteArray day("[{\"a\":1}]\n");
        const QJsonObject files{
            {QStringLiteral("meter-readings.json"), QString::fromLatin1(meterFile().toBase64())},
            {QStringLiteral("Tapo/history-2026-03-01.jsonl"), QString::fromLatin1(day.toBase64())},
            {QStringLiteral(".DS_Store"), QStringLiteral("not base64 at all")},
            {QStringLiteral("notes.json"), QStringLiteral("###")},
            {QStringLiteral("solar-forecast.json"), QString::fromLatin1(QByteArray("42").toBase64())},
            {QStringLiteral("Aktuell/house.json"), QString::fromLatin1(QByteArray("null").toBase64())},
        };
        const BackupInspection inspection = BackupInspection::inspect(withFiles(
            files, QJsonObject{{QStringLiteral("excluded"), QJsonArray{QStringLiteral("Matter/x.json")}},
                               {QStringLiteral("unknown"), true}}));
        QCOMPARE(inspection.created, QStringLiteral("2026-03-01T10:00:00+01:00"));
        QStringList names;
        for (const BackupEntry& entry : inspection.entries)
            names << entry.name + QLatin1Char('=') + entry.status;
        QCOMPARE(names, (QStringList{
                            QStringLiteral("Aktuell/house.json=JSON lesbar; Schema nicht geprüft"),
                            QStringLiteral("Tapo/history-2026-03-01.jsonl=JSON lesbar; Schema nicht geprüft"),
                            QStringLiteral("meter-readings.json=2 gültige Ablesungen"),
                            QStringLiteral("solar-forecast.json=JSON lesbar; Schema nicht geprüft"),
                        }));
        QCOMPARE(inspection.warnings,
                 (QStringList{
                     QStringLiteral(".DS_Store: nicht übernommen (unbekannte oder versteckte Datei)."),
                     QStringLiteral("Aktuell/house.json: nur JSON-Struktur geprüft."),
                     QStringLiteral("Tapo/history-2026-03-01.jsonl: nur JSON-Struktur geprüft."),
                     QStringLiteral("notes.json: nicht übernommen (unbekannte oder versteckte Datei)."),
                     QStringLiteral("solar-forecast.json: nur JSON-Struktur geprüft."),
                     QStringLiteral("Matter/x.json: beim Export nicht übernommen."),
                     QStringLiteral("billing-periods.json fehlt; Sicherung möglicherweise unvollständig."),
                 }));
        // Counts decoded bytes of accepted entries only: the 2 is "42" and the 4 is "null".
        // Skipped files and the growth through Base64 do not enter.
        QCOMPARE(inspection.bytes(), meterFile().size() + day.size() + 2 + 4);
    }

    void meterFileWithTwoReadingsOnADayFails()
    {
        const QByteArray twice = meterFile({QStringLiteral("2026-01-01"), QStringLiteral("2026-01-01")});
        const QString actual = failure(envelope({{QStringLiteral("meter-readings.json"), twice}}));
        // The envelope's format and path errors contain "Sicherungs". Ruling that word out shows
        // that the failure comes from the readings and not from the wrapping.
        QVERIFY2(actual.startsWith(QStringLiteral("meter: ")) &&
                     !actual.contains(QStringLiteral("Sicherungs")),
                 qPrintable(actual));
    }

    // The same content fails as pulsar.json at the top level but passes below Aktuell/, where only
    // the JSON structure is checked. The folder thus decides how strictly a file is read.
    void feedCacheIsParsedOnlyAtTopLevel()
    {
        QVERIFY(!failure(envelope({{QStringLiteral("pulsar.json"), "{}"}})).isEmpty());
        const BackupInspection inside =
            BackupInspection::inspect(envelope({{QStringLiteral("Aktuell/pulsar.json"), "{}"}}));
        QCOMPARE(inside.entries.first().status, QStringLiteral("JSON lesbar; Schema nicht geprüft"));
    }

    void allUnsupportedGivesNoEntries()
    {
        const BackupInspection inspection =
            BackupInspection::inspect(envelope({{QStringLiteral(".hidden"), "x"}}));
        QVERIFY(inspection.entries.isEmpty());
        QCOMPARE(inspection.bytes(), 0);
        // The count fits one warning for the skipped file and one for each of the two absent meter
        // files.
        QCOMPARE(inspection.warnings.size(), 3);
    }

    void codePointOrder()
    {
        // U+1F600 is one code point above U+FFFD, though its UTF-16 units sort below.
        const QString high = QStringLiteral("Tapo/\U0001F600.json");
        const QString bmp = QStringLiteral("Tapo/\uFFFD.json");
        const auto sorted = BackupInspection::sortedFiles(
            QJsonObject{{QStringLiteral("files"), QJsonObject{{high, QString()}, {bmp, QString()}}}});
        // In UTF-16 the name in high continues with 0xD83D, which is below 0xFFFD, so a plain
        // QString comparison would put it first. Getting bmp first proves the comparison by code
        // point.
        QCOMPARE(sorted.first().first, bmp);
    }
};

ENLUMO_TEST(BackupInspectionTest)
#include "tst_BackupInspection.moc"
