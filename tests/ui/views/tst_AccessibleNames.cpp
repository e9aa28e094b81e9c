/*
 * Checks the names that assistive technology gets for widgets made by Style, read through
 * spokenName(). The first test runs over several ways to make a label, passed as functions in the
 * table, and changes the text after creation. The second checks where a field's name comes from
 * when it has a placeholder, a label or contents.
 */
#include "support/TestRegistry.h"
#include "support/WidgetTexts.h"
#include "ui/views/Style.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <functional>

using Maker = std::function<QLabel*(const QString&, QWidget*)>;
// Lets the table store a maker function as a column value.
Q_DECLARE_METATYPE(Maker)

// What a screen reader reads for the labels and fields of the kit.
class AccessibleNamesTest : public QObject
{
    Q_OBJECT

private slots:
    void aLabelIsReadAsItsTextAlsoAfterAChange_data()
    {
        QTest::addColumn<Maker>("make");
        QTest::newRow("label") << Maker([](const QString& text, QWidget* parent) {
            return Style::label(text, Style::TextStyle::body, parent);
        });
        QTest::newRow("named") << Maker([](const QString& text, QWidget* parent) {
            return Style::named(Style::label(text, Style::TextStyle::body, parent), QStringLiteral("status"));
        });
        // This label belongs to an input field, where Qt can treat "&" as a shortcut marker; the
        // name must still match the given text.
        QTest::newRow("in front of a field") << Maker([](const QString& text, QWidget* parent) {
            return Style::fieldLabel(text, new QLineEdit(parent), parent);
        });
    }
    void aLabelIsReadAsItsTextAlsoAfterAChange()
    {
        QFETCH(Maker, make);
        QWidget page;
        QLabel* label = make(QStringLiteral("Noch nicht geprüft."), &page);
        QCOMPARE(spokenName(label), QStringLiteral("Noch nicht geprüft."));
        // A name fixed at creation would go stale here, and the "&" must come through once,
        // neither dropped nor doubled.
        label->setText(QStringLiteral("Tarife & Zahlungen gespeichert."));
        QCOMPARE(spokenName(label), QStringLiteral("Tarife & Zahlungen gespeichert."));
        label->setText(QString());
        QCOMPARE(spokenName(label), QString());
    }

    void aFieldIsReadByItsLabelOrElseByItsPlaceholder()
    {
        QWidget page;
        QLineEdit* supplier = Style::field(QStringLiteral("Lieferant"), QStringLiteral("supplier"), &page);
        // The field has contents now, yet its name must remain the placeholder and not become the
        // value.
        supplier->setText(QStringLiteral("Lumen Energie"));
        QCOMPARE(spokenName(supplier), QStringLiteral("Lieferant"));

        QLineEdit* from = Style::field(QStringLiteral("YYYY-MM-DD"), QStringLiteral("from"), &page);
        // The label is attached after the field was made with a placeholder, and takes precedence
        // over it.
        QLabel* label = Style::fieldLabel(QStringLiteral("Von"), from, &page);
        from->setText(QStringLiteral("2026-07-01"));
        QCOMPARE(spokenName(from), QStringLiteral("Von"));
        QCOMPARE(spokenName(label), QStringLiteral("Von"));

        // A date field offers no placeholder to fall back on, so the name can come from the label
        // alone.
        auto* day = new QDateEdit(&page);
        Style::fieldLabel(QStringLiteral("Bis & mit"), day, &page);
        QCOMPARE(spokenName(day), QStringLiteral("Bis & mit"));
    }
};

ENLUMO_TEST(AccessibleNamesTest)
#include "tst_AccessibleNames.moc"
