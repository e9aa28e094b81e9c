/*
 * Checks that text is counted in visible characters, not in code units, and that counting gives up
 * just past a given limit.
 */
#include "core/Graphemes.h"
#include "support/TestRegistry.h"

#include <QTest>

class GraphemesTest : public QObject
{
    Q_OBJECT

private slots:
    void count_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<qsizetype>("expected");
        // One below the largest value, so that a result of limit plus one would still fit.
        const qsizetype none = std::numeric_limits<qsizetype>::max() - 1;
        QTest::newRow("empty") << QString() << none << qsizetype(0);
        QTest::newRow("plain") << QStringLiteral("Haus") << none << qsizetype(4);
        // e + combining acute, and a flag of two regional indicators: one each.
        QTest::newRow("combined") << QStringLiteral("Caf\u0065\u0301 \U0001F1E9\U0001F1EA") << none
                                  << qsizetype(6);
        // Counting stops one past the limit.
        QTest::newRow("stops past limit")
            << QString(1000, QLatin1Char('x')) << qsizetype(10) << qsizetype(11);
        // Together with the row above: a result equal to the limit means the text fits, and limit
        // plus one means it is longer.
        QTest::newRow("at limit") << QString(10, QLatin1Char('x')) << qsizetype(10) << qsizetype(10);
    }
    void count()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, limit);
        QFETCH(qsizetype, expected);
        QCOMPARE(Graphemes::count(text, limit), expected);
    }
};

ENLUMO_TEST(GraphemesTest)
#include "tst_Graphemes.moc"
