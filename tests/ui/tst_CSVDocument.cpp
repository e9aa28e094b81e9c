/*
 * Checks that CSVDocument writes UTF-8 behind a byte-order mark, reads it back with or without the
 * mark, and yields empty text for malformed bytes. Qt Test runs writing() and reading() once per
 * row of the table built by the slot with the _data suffix. The last slot takes the same bytes
 * through a real file.
 */
#include "platform/AppError.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "ui/CSVDocument.h"

#include <QDir>
#include <QFile>
#include <QTest>

class CSVDocumentTest : public QObject
{
    Q_OBJECT

private slots:
    void writing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << "" << QByteArray("\xEF\xBB\xBF");
        // The literal is split after the mark because a hex escape swallows following hex digits:
        // "\xBFa" would be one escape.
        QTest::newRow("nothing escaped or added") << "a;b\n"
                                                  << QByteArray("\xEF\xBB\xBF"
                                                                "a;b\n");
        QTest::newRow("umlauts, quotes, carriage return")
            << "Zählerstände;\"x\"\r\n"
            << QByteArray("\xEF\xBB\xBF"
                          "Z\xC3\xA4hlerst\xC3\xA4nde;\"x\"\r\n");
    }
    void writing()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        const CSVDocument document{text};
        QCOMPARE(document.bytes(), bytes);
        // What was written reads back as the same text.
        QCOMPARE(CSVDocument::fromBytes(bytes).text, text);
    }

    void reading_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("no data") << QByteArray() << "";
        QTest::newRow("without byte-order mark") << QByteArray("Datum;kWh") << "Datum;kWh";
        // Of six mark bytes the first three go; the other three decode to U+FEFF and stay in the
        // text.
        QTest::newRow("only the first mark is dropped") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                                      "a")
                                                        << QString(QChar(0xFEFF)) + "a";
        // E4 opens a three-byte sequence in UTF-8, but "h" cannot continue it.
        QTest::newRow("Latin-1, not UTF-8") << QByteArray("Z\xE4hler") << "";
        QTest::newRow("cut-off sequence at the end") << QByteArray("a;\xC3") << "";
        // These bytes would decode to U+D800, half of a surrogate pair, which UTF-8 forbids.
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << "";
        // C0 AF spells "/" (2F) in two bytes where one suffices.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << "";
    }
    void reading()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(CSVDocument::fromBytes(bytes).text, text);
    }

    void savingReplacesTheFile()
    {
        const QString path = QDir(TestSupport::useFreshHome()).filePath("Export/Enlumo-Monat.csv");
        CSVDocument{"alt"}.save(path);
        CSVDocument{"neu;1,000"}.save(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("\xEF\xBB\xBF"
                                            "neu;1,000"));

        // The path now names a regular file, so no folder can be made below it.
        QVERIFY_THROWS_EXCEPTION(FileError, CSVDocument{"x"}.save(path + "/unter/einer/Datei.csv"));
    }
};

ENLUMO_TEST(CSVDocumentTest)
#include "tst_CSVDocument.moc"
