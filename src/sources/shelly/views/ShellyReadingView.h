#pragma once

#include "sources/shelly/ShellySample.h"

#include <QDateTime>
#include <QFrame>
#include <QString>
#include <optional>

// The latest reading of one measuring channel: the present power with its
// freshness, the reading time, the device's warnings, the energy counters
// and the phase values. Only the power and the status word depend on
// freshness and on `active`; the rest always shows what the sample holds.
class ShellyReadingView : public QFrame
{
    Q_OBJECT

public:
    // active: the device is read automatically and has no read error.
    ShellyReadingView(const ShellySample& sample, const QDateTime& now, bool active,
                      QWidget* parent = nullptr);

    // "1.234,5 W": German separators, at most three fraction digits without
    // trailing zeros; "—" without unit for an absent value.
    static QString number(std::optional<double> value, const QString& unit);
    // "em:0 · Aktuell · Abruf 16. Dez. 2026, 14:03:05" in Brussels time.
    static QString statusText(const ShellySample& sample, bool current);
};
