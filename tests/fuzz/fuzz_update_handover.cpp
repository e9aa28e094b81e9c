// The hand-over files any program of the user can write into the update
// folder: the launch request, the install plan and the status record.
#include "FuzzSupport.h"
#include "update/UpdateInstallPlan.h"
#include "update/UpdateInstallResult.h"
#include "update/UpdateLaunchRequest.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Static, so one temporary folder serves all inputs of the process. It must be declared before
    // the folder path, whose initialiser creates "Updates/A" inside it once.
    static QTemporaryDir root;
    static const QString folder = [] {
        QDir().mkpath(root.path() + QStringLiteral("/Updates/A"));
        return root.path() + QStringLiteral("/Updates");
    }();
    const QByteArray bytes = Fuzz::bytes(data, size);

    Fuzz::refusalAllowed([&] {
        // The last argument is a constant, so the same bytes give the same outcome on every run.
        const UpdateLaunchRequest request = UpdateLaunchRequest::accept(bytes, folder, 1'800'000'000.0);
        // The canonical path has its links resolved, which matters where the temporary folder
        // itself is reached through one. The added slash in the next check keeps a sibling such as
        // "Updates2" from matching as a prefix.
        const QString resolvedFolder = QDir(folder).canonicalPath();
        Fuzz::require(request.plan.startsWith(resolvedFolder + QLatin1Char('/')),
                      "the plan lies in the update folder");
        Fuzz::require(request.plan.endsWith(QStringLiteral("/install-plan.json")), "the plan has its name");
        // The upper end is the largest signed 32-bit number; 0 and 1 are excluded because on Unix
        // neither names an ordinary parent program.
        Fuzz::require(request.parentPID >= 2 && request.parentPID <= 2147483647, "the parent is a process");
        // Checked after acceptance, so 8191 bytes is the longest input that may be accepted.
        Fuzz::require(bytes.size() < 8192, "a request is small");
    });
    Fuzz::refusalAllowed([&] {
        const UpdateInstallPlan plan = UpdateInstallPlan::fromJson(bytes);
        // toJson gives an object while fromJson takes bytes, hence the detour through
        // QJsonDocument.
        const UpdateInstallPlan again = Fuzz::readsBack(
            [&] { return UpdateInstallPlan::fromJson(QJsonDocument(plan.toJson()).toJson()); },
            "a plan reads back");
        Fuzz::require(again == plan, "a plan reads back equal");
    });
    Fuzz::refusalAllowed([&] {
        const UpdateInstallResult result = UpdateInstallResult::fromJson(bytes);
        const UpdateInstallResult again = Fuzz::readsBack(
            [&] { return UpdateInstallResult::fromJson(QJsonDocument(result.toJson()).toJson()); },
            "a result reads back");
        Fuzz::require(again == result, "a result reads back equal");
    });
    return 0;
}
