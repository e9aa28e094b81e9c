#pragma once

#include <QString>

// The address every tariff-card link must begin with: the setting
// "supply.supplierWebsite", by default the household's supplier.
QString supplierWebsite();
