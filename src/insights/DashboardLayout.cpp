/*
 * Holds the fixed list of card names and converts a layout to JSON and back under three shared
 * keys.
 */
#include "DashboardLayout.h"

#include "core/Json.h"

#include <QJsonArray>

const QStringList& DashboardLayout::cardNames()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QStringList names{
        QStringLiteral("Bilanz"),  QStringLiteral("Kosten"),   QStringLiteral("Geräte"),
        QStringLiteral("Verlauf"), QStringLiteral("Vorgänge"), QStringLiteral("Hinweise"),
    };
    return names;
}

QJsonObject DashboardLayout::toJson() const
{
    return QJsonObject{
        {QStringLiteral("order"), QJsonArray::fromStringList(order)},
        {QStringLiteral("hidden"), QJsonArray::fromStringList(hidden)},
        {QStringLiteral("columns"), columns},
    };
}

DashboardLayout DashboardLayout::fromJson(const QJsonObject& object)
{
    DashboardLayout layout;
    // Names are taken as stored; nothing here compares them with cardNames() or looks for
    // duplicates.
    layout.order = Json::requireStringArray(object, QStringLiteral("order"));
    layout.hidden = Json::requireStringArray(object, QStringLiteral("hidden"));
    layout.columns = Json::requireInteger(object, QStringLiteral("columns"));
    return layout;
}
