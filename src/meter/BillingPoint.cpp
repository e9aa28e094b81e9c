/*
 * Measures a chart point against its period's starting value.
 */
#include "BillingPoint.h"

#include "MeterMath.h"

double BillingPoint::buffer() const
{
    return MeterMath::difference(reading.value, baseline);
}
