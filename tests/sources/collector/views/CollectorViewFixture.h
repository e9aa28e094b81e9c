/*
 * Builds collector records for the view tests and finds a view's widgets by object name, so that
 * tests can read what is shown without access to private members.
 */
#pragma once

#include "sources/collector/CollectorRecord.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QLabel>
#include <QTest>
#include <QWidget>

namespace CollectorFixture {

// One record of a measuring point; watts absent when not given.
inline CollectorRecord record(const QString& source, const QString& device, const QDateTime& received,
                              std::optional<double> watts, const QString& name = QString())
{
    // Counts up over the whole test program, so no two records built here share a sequence.
    static qint64 sequence = 0;
    CollectorRecord result;
    result.sequence = ++sequence;
    result.source = source;
    result.device = device;
    result.name = name.isEmpty() ? device : name;
    result.received = received;
    result.watts = watts;
    return result;
}

// Returns null after a warning that names the missing widget; callers that dereference the result
// at once crash right behind it.
template <typename T> T* child(const QObject* parent, const QString& name)
{
    T* found = parent->findChild<T*>(name);
    if (!found)
        qWarning("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return found;
}

inline QStringList texts(const QObject* parent, const QString& name)
{
    QStringList result;
    for (const QLabel* label : parent->findChildren<QLabel*>(name))
        result.append(label->text());
    return result;
}

} // namespace CollectorFixture
