/*
 * Opens the settings on each call and keeps no copy of the value between calls.
 */
#include "SupplierWebsite.h"

#include "core/Household.h"
#include "platform/Settings.h"

QString supplierWebsite()
{
    const auto settings = Settings::open();
    return settings->value(QStringLiteral("supply.supplierWebsite"), Household::supplierWebsite).toString();
}
