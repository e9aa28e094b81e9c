#pragma once

#include <QString>

// What a surplus rule asks for at one moment.
enum class SurplusDecision
{
    blocked, // the automation may not act and holds no device
    waiting, // nothing to do now
    on,      // switch the device on
    off,     // switch off the device the automation switched on
};

// "Gesperrt", "Warten", "Einschalten", "Ausschalten".
QString text(SurplusDecision decision);
