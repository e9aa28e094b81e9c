/*
 * Throws four kinds of exception and checks the German sentence that errorText() returns for each.
 * The _data slot supplies a throwing closure and the expected text per row; the test slot calls
 * the closure and catches by std::exception reference, so errorText() has to tell the kinds apart
 * from the base type.
 */
#include "platform/AppError.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <functional>
#include <new>
#include <stdexcept>

Q_DECLARE_METATYPE(std::function<void()>)

// What a store shows for a caught error: our own sentence, never a library's
// English text.
class ErrorTextTest : public QObject
{
    Q_OBJECT

private slots:
    void sentenceOfACaughtError_data()
    {
        QTest::addColumn<std::function<void()>>("raise");
        QTest::addColumn<QString>("text");
        QTest::newRow("our own") << std::function<void()>([] { throw FileError(QStringLiteral("Satz.")); })
                                 << "Satz.";
        QTest::newRow("out of memory")
            << std::function<void()>([] { throw std::bad_alloc(); }) << "Nicht genügend Arbeitsspeicher.";
        // std::length_error is no std::bad_alloc but a std::logic_error, so it needs its own case
        // to get the memory sentence instead of the unknown one.
        QTest::newRow("too long") << std::function<void()>([] { throw std::length_error("basic_string"); })
                                  << "Nicht genügend Arbeitsspeicher.";
        QTest::newRow("any other") << std::function<void()>([] { throw std::runtime_error("vector::at"); })
                                   << "Unbekannter Fehler.";
    }
    void sentenceOfACaughtError()
    {
        QFETCH(std::function<void()>, raise);
        QFETCH(QString, text);
        try {
            raise();
            QFAIL("nothing thrown");
        } catch (const std::exception& error) {
            QCOMPARE(errorText(error), text);
        }
    }
};

ENLUMO_TEST(ErrorTextTest)
#include "tst_ErrorText.moc"
