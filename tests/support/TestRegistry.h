#pragma once

#include <QObject>
#include <QTest>
#include <functional>
#include <memory>

// What a QTRY_ check without its own time-out waits: Qt's 5 s are too short
// for a machine whose every core is busy, and only a failing check waits
// the whole time. Every test file includes this header.
#define ENLUMO_TRY_TIMEOUT 30000
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, ENLUMO_TRY_TIMEOUT)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression)                                                                \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, ENLUMO_TRY_TIMEOUT)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, ENLUMO_TRY_TIMEOUT)

// Test classes register themselves; the shared main runs the one named on
// the command line (CTest gives each class its own process and home).
namespace TestSupport {

using TestFactory = std::function<std::unique_ptr<QObject>()>;
bool registerTest(const char* name, TestFactory factory);

} // namespace TestSupport

// At the start of a line, after the class: CMake reads these lines to
// register one CTest entry per class.
#define ENLUMO_TEST(Class)                                                                                   \
    static const bool enlumoRegistered##Class =                                                              \
        TestSupport::registerTest(#Class, [] { return std::unique_ptr<QObject>(new Class); });
