/*
 * Checks that HtmlText::escaped replaces quotation marks, angle brackets and ampersands by
 * entities and leaves other text as it is.
 */
#include "support/TestRegistry.h"
#include "ui/HtmlText.h"

#include <QTest>

class HtmlTextTest : public QObject
{
    Q_OBJECT

private slots:
    void escaping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("all four") << "\"<>&"
                                  << "&quot;&lt;&gt;&amp;";
        // Input is taken as plain text, so what looks like an entity is escaped as well and shows
        // up literally once rendered.
        QTest::newRow("entity escaped again") << "&amp;"
                                              << "&amp;amp;";
        QTest::newRow("apostrophe stays") << "Max' Keller"
                                          << "Max' Keller";
        QTest::newRow("empty") << ""
                               << "";
    }
    void escaping()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(HtmlText::escaped(text), escaped);
    }
};

ENLUMO_TEST(HtmlTextTest)
#include "tst_HtmlText.moc"
