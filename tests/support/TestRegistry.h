#pragma once

#include <QObject>
#include <functional>
#include <memory>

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
