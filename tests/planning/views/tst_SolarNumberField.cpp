/*
 * Feeds text into two planning inputs and reads back what they make of it: the field's value,
 * signals and hint in the first tests, the stored configuration in the last. Field tests set the
 * whole text at once, while the ratings test sends single keys through a PlanningStore and asks
 * the store for the result. Only the focus test shows a window, because keyboard focus needs an
 * active one.
 */
#include "planning/PlanningStore.h"
#include "planning/views/PlantRatingsEditor.h"
#include "planning/views/SolarNumberField.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

// The number field and the ratings row of the planning pages.
class SolarNumberFieldTest : public QObject
{
    Q_OBJECT

    static QLabel* hint(SolarNumberField& field)
    {
        return field.findChild<QLabel*>(QStringLiteral("numberHint"));
    }

private slots:
    // Qt Test runs this before each test function and again before each data row, so rows share no
    // files.
    void init() { TestSupport::useFreshHome(); }

    void display()
    {
        // With the integer flag the fraction is cut off towards zero: 45.9 gives 45, and -15.7
        // gives -15 where rounding down would give -16.
        QCOMPARE(SolarNumberField::display(165, true), QStringLiteral("165"));
        QCOMPARE(SolarNumberField::display(45.9, true), QStringLiteral("45"));
        QCOMPARE(SolarNumberField::display(-15.7, true), QStringLiteral("-15"));
        QCOMPARE(SolarNumberField::display(1, false), QStringLiteral("1.0"));
        QCOMPARE(SolarNumberField::display(50.25, false), QStringLiteral("50.25"));
    }

    void typingWritesOnlyAcceptableNumbers_data()
    {
        QTest::addColumn<bool>("integer");
        QTest::addColumn<double>("upper");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        // Rejected rows expect 3.0, the value the field is built with. An accepted row must expect
        // another number, because the test takes 3.0 to mean that nothing was edited.
        QTest::addColumn<double>("value");
        QTest::newRow("decimal comma") << false << 100000.0 << "7,5" << true << 7.5;
        QTest::newRow("lower bound") << false << 100000.0 << "0" << true << 0.0;
        QTest::newRow("upper bound") << false << 100000.0 << "100000" << true << 100000.0;
        QTest::newRow("above") << false << 100000.0 << "100000.5" << false << 3.0;
        QTest::newRow("empty") << false << 100000.0 << "" << false << 3.0;
        QTest::newRow("letters") << false << 100000.0 << "abc" << false << 3.0;
        QTest::newRow("exponent") << false << 100000.0 << "1e3" << false << 3.0;
        QTest::newRow("grouping") << false << 100000.0 << "1.000,5" << false << 3.0;
        // A fraction typed into an integer field is refused, not cut off as display() would do.
        QTest::newRow("fraction in degrees") << true << 90.0 << "45.5" << false << 3.0;
        QTest::newRow("whole degrees") << true << 90.0 << "45" << true << 45.0;
    }
    void typingWritesOnlyAcceptableNumbers()
    {
        QFETCH(bool, integer);
        QFETCH(double, upper);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(double, value);
        SolarNumberField field(QStringLiteral("Neigung"), 3, {0, upper}, integer);
        QVERIFY(field.acceptable());
        QVERIFY(!hint(field)->isVisibleTo(&field));
        QSignalSpy validity(&field, &SolarNumberField::validity);
        QSignalSpy edited(&field, &SolarNumberField::valueEdited);
        // One change of the text, as a paste makes it.
        field.edit()->setText(typed);
        QVERIFY(!validity.isEmpty());
        QCOMPARE(validity.last().first().toBool(), accepted);
        QCOMPARE(field.value(), value);
        // valueEdited must stay silent exactly when the value is still 3.0. For "7,5" the value is
        // 7.5, so at least one signal is required.
        QCOMPARE(edited.isEmpty(), value == 3.0);
        // The field is never shown, so isVisible() would be false in every row; isVisibleTo() asks
        // whether the hint would show along with its field.
        QCOMPARE(hint(field)->isVisibleTo(&field), !accepted);
        // The hint text is compared in accepted rows too, so it has to be set even while hidden.
        // Integer rows must keep 90 as upper bound to match it.
        QCOMPARE(hint(field)->text(), integer
                                          ? QStringLiteral("Zahl zwischen 0 und 90 (ganze Grad) eingeben.")
                                          : QStringLiteral("Zahl zwischen 0 und 100.000 eingeben."));
    }

    void aValueFromElsewhereWaitsUntilEditingEnds()
    {
        QWidget window;
        auto* field = new SolarNumberField(QStringLiteral("Breitengrad"), 50, {-90, 90}, false, &window);
        auto* other = new QLineEdit(&window);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(field->edit()->text(), QStringLiteral("50.0"));
        field->edit()->setFocus();
        QCoreApplication::processEvents();
        // "51," is a number half typed. While the field has focus, setValue(50.88) must not
        // replace it under the user's cursor.
        field->edit()->setText(QStringLiteral("51,"));
        field->setValue(50.88);
        QCOMPARE(field->edit()->text(), QStringLiteral("51,"));
        other->setFocus();
        QCoreApplication::processEvents();
        // Ending the edit rewrites nothing; the next change does.
        QCOMPARE(field->edit()->text(), QStringLiteral("51,"));
        field->setValue(4.7);
        QCOMPARE(field->edit()->text(), QStringLiteral("4.7"));
    }

    void theRatingsRowEditsTheConfiguration()
    {
        PlanningStore store;
        PlanningConfig config = store.config();
        config.arrays[0].kWp = 9.2;
        config.arrays[0].inverterLimitKW = 8;
        store.setConfig(config);
        PlantRatingsEditor editor(store, 0);
        auto* kWp = editor.findChild<QLineEdit*>(QStringLiteral("ratingKWp"));
        auto* limit = editor.findChild<QLineEdit*>(QStringLiteral("ratingLimit"));
        QCOMPARE(kWp->text(), QStringLiteral("9,2"));
        QCOMPARE(limit->text(), QStringLiteral("8"));
        QCOMPARE(PlantRatingsEditor::ratingText(1.23456), QStringLiteral("1,235"));
        kWp->clear();
        QTest::keyClicks(kWp, QStringLiteral("10,5"));
        QCOMPARE(store.config().arrays[0].kWp, 10.5);
        // The text is now "10,5x", which is no number, so the store keeps 10.5.
        QTest::keyClicks(kWp, QStringLiteral("x"));
        QCOMPARE(store.config().arrays[0].kWp, 10.5);
        limit->selectAll();
        QTest::keyClick(limit, Qt::Key_Backspace);
        QVERIFY(!store.config().arrays[0].inverterLimitKW);
        QTest::keyClicks(limit, QStringLiteral("0"));
        // An empty field means no limit, while a typed 0 is a limit of zero. The optional keeps
        // the two apart, so both are checked.
        QCOMPARE(store.config().arrays[0].inverterLimitKW, std::optional<double>(0));
    }
};

ENLUMO_TEST(SolarNumberFieldTest)
#include "tst_SolarNumberField.moc"
