/*
 * Writes the request by which the application names a plan to the helper, and decides on the
 * receiving side whether to act on it. toJson and accept have to agree on the four member names,
 * and arguments turns a request into a command line. accept goes from tests on size and types to
 * those that touch the file system, and stops at the first broken rule.
 */
#include "UpdateLaunchRequest.h"

#include "UpdateHandover.h"
#include "core/Json.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace {

// Links resolved as far as the path exists; a plan that does not exist yet is
// judged by its resolved folder.
QString resolved(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + info.fileName();
}

} // namespace

QJsonObject UpdateLaunchRequest::toJson() const
{
    return {
        {QStringLiteral("plan"), plan},
        {QStringLiteral("parentPID"), parentPID},
        {QStringLiteral("verify"), verify},
        {QStringLiteral("created"), created},
    };
}

UpdateLaunchRequest UpdateLaunchRequest::accept(const QByteArray& bytes, const QString& updateFolder,
                                                double now)
{
    if (bytes.size() > maximumBytes)
        throw LaunchRequestRefused();
    const QJsonDocument document = Json::parse(bytes);
    if (!document.isObject())
        throw LaunchRequestRefused();
    const QJsonObject object = document.object();
    const QJsonValue plan = object.value(QLatin1String("plan"));
    const QJsonValue parent = object.value(QLatin1String("parentPID"));
    const QJsonValue verify = object.value(QLatin1String("verify"));
    const QJsonValue created = object.value(QLatin1String("created"));
    if (!plan.isString() || !parent.isDouble() || !verify.isBool() || !created.isDouble())
        throw LaunchRequestRefused();

    const double pid = parent.toDouble();
    if (pid != std::floor(pid) || pid < 2 || pid > 2147483647.0)
        throw LaunchRequestRefused();
    const double age = now - created.toDouble();
    // Written as negations so that an age that is not a number is refused too. An age of 59.9
    // passes; 60 does not, nor does a request dated one second ahead.
    if (!(age >= 0) || !(age < maximumAgeSeconds))
        throw LaunchRequestRefused();

    const QString folder = QFileInfo(updateFolder).canonicalFilePath();
    const QString planPath = resolved(plan.toString());
    // The added slash keeps a sibling such as /a/updates2 from matching the folder /a/updates.
    if (folder.isEmpty() || planPath.isEmpty() || !planPath.startsWith(folder + QLatin1Char('/')))
        throw LaunchRequestRefused();
    const QFileInfo planInfo(planPath);
    // With the folder /u, /u/X/install-plan.json passes and /u/install-plan.json does not.
    if (planInfo.fileName() != UpdateHandover::planName || planInfo.absolutePath() == folder)
        throw LaunchRequestRefused();

    return {planPath, static_cast<qint64>(pid), verify.toBool(), created.toDouble()};
}

QStringList UpdateLaunchRequest::arguments(const QString& program) const
{
    QStringList list{program, QStringLiteral("--plan"), plan, QStringLiteral("--parent-pid"),
                     QString::number(parentPID)};
    if (verify)
        list.append(QStringLiteral("--verify-only"));
    return list;
}
