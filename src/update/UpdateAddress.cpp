/*
 * Joins the build's host with the fixed https scheme and feed path.
 */
#include "UpdateAddress.h"

#include "EnlumoBuild.h"

namespace UpdateAddress {

QString host()
{
    return QString::fromLatin1(EnlumoBuild::updateHost);
}

QString feedURL()
{
    return QStringLiteral("https://") + host() + QStringLiteral("/updates/Enlumo/appcast.json");
}

} // namespace UpdateAddress
