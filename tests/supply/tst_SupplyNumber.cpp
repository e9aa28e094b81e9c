/*
 * Checks the German text for an optional number, under a German and an American default locale: at
 * least two and at most five decimals, grouped thousands, and "offen" for no value.
 */
#include "supply/SupplyNumber.h"
#include "support/TestRegistry.h"

#include <QLocale>
#include <QTest>

using Optional = std::optional<double>;
// Test columns store their values through Qt's meta-type system, so the optional type is declared
// to it.
Q_DECLARE_METATYPE(Optional)

class SupplyNumberTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every row and undoes the default locale set in formats.
    void cleanup() { QLocale::setDefault(QLocale::system()); }

    void formats_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<Optional>("value");
        QTest::addColumn<QString>("text");
        // -0.000001 rounds to zero at five decimals and must lose its minus sign as well.
        const QList<std::tuple<const char*, Optional, QString>> cases = {
            {"none", Optional(), "offen"},
            {"zero", 0.0, "0,00"},
            {"tenth", 0.1, "0,10"},
            {"rounded", 12.3456789, "12,34568"},
            {"grouped", 1234.5, "1.234,50"},
            {"negative", -0.25, "-0,25"},
            {"tiny negative", -0.000001, "0,00"},
            {"five digits", 0.00001, "0,00001"},
            {"million", -1234567.891, "-1.234.567,891"},
        };
        // The machine's locale does not change the German text.
        for (const QString& locale : {QStringLiteral("de_DE"), QStringLiteral("en_US")}) {
            for (const auto& [name, value, text] : cases)
                QTest::addRow("%s %s", qPrintable(locale), name) << locale << value << text;
        }
    }
    void formats()
    {
        QFETCH(QString, locale);
        QFETCH(Optional, value);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(supplyNumber(value), text);
    }
};

ENLUMO_TEST(SupplyNumberTest)
#include "tst_SupplyNumber.moc"
