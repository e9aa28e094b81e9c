/*
 * Maps a decision to its German display word; a value outside the enumerators passes the switch
 * and gives an empty string.
 */
#include "SurplusDecision.h"

QString text(SurplusDecision decision)
{
    switch (decision) {
    case SurplusDecision::blocked:
        return QStringLiteral("Gesperrt");
    case SurplusDecision::waiting:
        return QStringLiteral("Warten");
    case SurplusDecision::on:
        return QStringLiteral("Einschalten");
    case SurplusDecision::off:
        return QStringLiteral("Ausschalten");
    }
    return {};
}
