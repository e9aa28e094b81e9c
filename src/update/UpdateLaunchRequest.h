#pragma once

#include "platform/AppError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// A request refused by one of the acceptance rules.
class LaunchRequestRefused : public AppError
{
public:
    LaunchRequestRefused() : AppError(QStringLiteral("Der Updater hat ungültige Parameter erhalten.")) {}
};

// "launch-request.json": the application asks the helper, started without
// arguments, to work on one plan.
struct UpdateLaunchRequest
{
    QString plan;
    qint64 parentPID = 0;
    bool verify = false;
    double created = 0; // seconds since 1970-01-01 UTC

    static constexpr qsizetype maximumBytes = 8191;
    static constexpr double maximumAgeSeconds = 60;

    QJsonObject toJson() const;

    // Decodes and checks a claimed request: fewer than 8192 bytes, the four
    // members with their types, parentPID in 2 … 2147483647, an age from 0 to
    // under 60 s at `now`, and a plan path that, links resolved, is an
    // "install-plan.json" below a subfolder of the resolved update folder.
    // The plan comes back resolved. Throws JsonError for bytes that are no JSON,
    // LaunchRequestRefused for a broken rule.
    static UpdateLaunchRequest accept(const QByteArray& bytes, const QString& updateFolder, double now);

    // The command line the request stands for.
    QStringList arguments(const QString& program) const;
};
