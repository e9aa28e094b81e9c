// Recovery: a restore swapped in at the next start (staging folder, journal,
// the kept previous folder), and the external backups of the recovery store.
#include "recovery/Recovery.h"

#include "FileKinds.h"
#include "core/BackupFiles.h"
#include "platform/AtomicFile.h"
#include "platform/ObservedSettings.h"
#include "recovery/BackupInspection.h"
#include "recovery/RecoveryStore.h"
#include "support/Await.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>

namespace {

using FileKinds::require;
using Files = QMap<QString, QByteArray>;

// The index becomes the month, so more than 12 readings would give dates that do not exist;
// filesOf() asks for at most 10. Values rise by 100 from 1000 on.
QByteArray meterFile(int readings)
{
    QJsonArray list;
    for (int i = 0; i < readings; ++i)
        list.append(QJsonObject{
            {QStringLiteral("day"), QStringLiteral("2026-%1-01").arg(i + 1, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("value"), 1000 + 100 * i},
            {QStringLiteral("note"), QString()},
            {QStringLiteral("newMeter"), false}});
    return QJsonDocument(QJsonObject{{QStringLiteral("readings"), list}, {QStringLiteral("version"), 1}})
        .toJson(QJsonDocument::Compact);
}

// Version n's data folder: its number in the forecast file, the count of
// readings and of day files varying with it.
Files filesOf(int version)
{
    // Version 14 gives 7 meter readings, 4 billing periods, a pad of 14 letters and 3 day files
    // holding 1401 to 1403. The marker in the forecast file is where versionOf() finds the number.
    Files files{
        {QStringLiteral("meter-readings.json"), meterFile(version % 9 + 2)},
        {QStringLiteral("billing-periods.json"), meterFile(version % 4 + 2)},
        {QStringLiteral("solar-forecast.json"), QStringLiteral(R"({"marker":%1,"pad":"%2"})")
                                                    .arg(version)
                                                    .arg(QString(version % 300, QLatin1Char('x')))
                                                    .toUtf8()},
    };
    // The count also falls: version 11 has 12 day files, version 12 only one. A restore that wrote
    // into the old folder instead of replacing it would leave 11 files too many, and the
    // comparison of whole folders would show them.
    for (int day = 1; day <= version % 12 + 1; ++day)
        files.insert(QStringLiteral("Tapo/history-2026-03-%1.jsonl").arg(day, 2, 10, QLatin1Char('0')),
                     QStringLiteral("[{\"a\":%1}]\n").arg(version * 100 + day).toUtf8());
    return files;
}

// Serves as creation time inside the backup and as the clock of the external store. Version 5 is
// 25 hours on, 2 March at 01:00.
QDateTime createdOf(int version)
{
    return QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(version) * 5 * 3600);
}

// The same version always gives the same bytes, since QJsonObject keeps its keys sorted;
// backupVersion() relies on that when it compares a file byte by byte.
QByteArray backupOf(int version)
{
    QJsonObject encoded;
    const Files files = filesOf(version);
    for (auto it = files.begin(); it != files.end(); ++it)
        encoded.insert(it.key(), QString::fromLatin1(it.value().toBase64()));
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("Enlumo-backup-v1")},
                                     {QStringLiteral("created"), createdOf(version).toString(Qt::ISODate)},
                                     {QStringLiteral("encoding"), QStringLiteral("base64")},
                                     {QStringLiteral("files"), encoded}})
        .toJson(QJsonDocument::Compact);
}

// Every file below folder by its relative path.
Files tree(const QString& folder)
{
    // The relative paths have the form of the keys in filesOf(), such as
    // Tapo/history-2026-03-01.jsonl, so both maps compare directly. Hidden files are included, so
    // a forgotten temporary file counts as a difference. A missing folder gives an empty map, and
    // empty subfolders do not show.
    Files files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), AtomicFile::read(path));
    }
    return files;
}

// A missing or torn forecast file parses to an empty object and fails at the marker. The number
// alone proves nothing about the other files, so the callers compare them afterwards.
int versionOf(const Files& files)
{
    const QJsonObject forecast =
        QJsonDocument::fromJson(files.value(QStringLiteral("solar-forecast.json"))).object();
    require(forecast.contains(QStringLiteral("marker")), QStringLiteral("no version in the data folder"));
    return forecast.value(QStringLiteral("marker")).toInt();
}

// --- the restore at the next start ---------------------------------------------

QString rootIn(const QString& folder)
{
    return folder + QStringLiteral("/data/Enlumo");
}

void saveRestore(const QString& folder, int version)
{
    // Queueing and the start that applies the restore run in one save, so a kill can fall into
    // either half.
    const QString root = rootIn(folder);
    Recovery::queue(backupOf(version), root);
    require(Recovery::applyAtLaunch(root) == Recovery::restoredMessage,
            QStringLiteral("the restore did not run"));
}

int loadRestore(const QString& folder)
{
    const QString root = rootIn(folder);
    // The returned message is ignored on purpose: after a complete save nothing is waiting, after
    // a cut one this start does the rest. All checks below hold only once it has run.
    Recovery::applyAtLaunch(root);
    // Queue, journal and staging folder lie beside the data folder, not inside it, so tree(root)
    // would not see them.
    const QDir parent(folder + QStringLiteral("/data"));
    for (const QString& name : {Recovery::pendingName, Recovery::journalName, Recovery::stagingName})
        require(!QFileInfo::exists(parent.filePath(name)), name + QStringLiteral(" after the start"));

    const Files restored = tree(root);
    const int version = versionOf(restored);
    require(restored == filesOf(version), QStringLiteral("the data folder is not version %1").arg(version));
    // The folder kept aside is the one the restore replaced, never the restored one.
    const QString previous = parent.filePath(Recovery::previousName);
    // The first restore finds no data folder to set aside. From then on the kept folder must be
    // exactly one version behind: with 5 restored, it holds all files of 4 and no others.
    if (version == 1)
        require(!QFileInfo::exists(previous), QStringLiteral("a previous folder after the first restore"));
    else
        require(tree(previous) == filesOf(version - 1),
                QStringLiteral("the previous folder is not version %1").arg(version - 1));
    return version;
}

// A restore queued or swapped halfway: the next start applies or finishes it.
bool restoreUnder(const QString& folder)
{
    const QDir parent(folder + QStringLiteral("/data"));
    for (const QString& name : {Recovery::pendingName, Recovery::journalName, Recovery::stagingName})
        if (QFileInfo::exists(parent.filePath(name)))
            return true;
    return false;
}

// --- external backups ----------------------------------------------------------

QString destinationIn(const QString& folder)
{
    return folder + QStringLiteral("/extern");
}

void saveExternal(const QString& folder, int version)
{
    const QString destination = destinationIn(folder);
    QDir().mkpath(destination);
    RecoveryStore store([version]() -> QCoro::Task<QByteArray> { co_return backupOf(version); },
                        rootIn(folder));
    // A clock tied to the version gives the backups names that sort in the order of their
    // versions, which loadExternal needs to find the newest.
    store.setClock([version] { return createdOf(version); });
    // Runs until a destination is stored, then never again for this folder. Rotation is set first
    // because the destination decides whether the block runs: in the other order, a kill between
    // the two would leave rotation unset for the saves after it.
    if (ObservedSettings::shared().value(RecoveryStore::destinationKey).toByteArray().isEmpty()) {
        ObservedSettings::shared().setValue(RecoveryStore::rotateKey, true);
        store.destination(destination);
    }
    TestSupport::wait(store.backup(true));
    require(store.message().startsWith(QStringLiteral("Extern gesichert")), store.message());
}

// A backup read as the restore's inspection reads it: its version, whole.
int backupVersion(const QString& path)
{
    const QByteArray bytes = AtomicFile::read(path);
    const Files files = Recovery::validatedFiles(bytes);
    BackupInspection::inspect(bytes);
    const int version = versionOf(files);
    // Stricter than reading the files out: a backup that decodes to the right files but differs in
    // a single byte of its JSON still fails.
    require(bytes == backupOf(version), QStringLiteral("%1 is not version %2").arg(path).arg(version));
    return version;
}

// Collects the versions in the destination and in its archive folder. With 7 and 8 in the
// destination and 5 and 6 archived, 8 is returned.
int loadExternal(const QString& folder)
{
    const QDir destination(destinationIn(folder));
    QList<int> kept;
    QList<int> all;
    for (const QString& name :
         destination.entryList({QStringLiteral("Enlumo-*.json")}, QDir::Files, QDir::Name))
        kept.append(backupVersion(destination.filePath(name)));
    // Copied before the archive is added, because the last element of kept must stay the newest
    // backup in the destination itself.
    all = kept;
    const QDir archive(destination.filePath(RecoveryStore::archiveFolder));
    for (const QString& name : archive.entryList({QStringLiteral("Enlumo-*.json")}, QDir::Files, QDir::Name))
        all.append(backupVersion(archive.filePath(name)));
    require(!kept.isEmpty(), QStringLiteral("no backup"));
    // Names start with the clock's second, five hours apart per version.
    const int version = kept.last();
    // The newest backup must not have been moved to the archive. The list is not empty here, so
    // max_element() gives a valid position.
    require(*std::max_element(all.cbegin(), all.cend()) == version,
            QStringLiteral("an archived newer backup"));
    // A set drops repeats: 7, 8 and an archived 7 make two numbers out of three files, which means
    // that one backup lies in both folders.
    require(QSet<int>(all.cbegin(), all.cend()).size() == all.size(),
            QStringLiteral("a version backed up twice"));
    // The success time trails the file by at most the save cut short.
    const std::optional<QDateTime> last = RecoveryStore::lastSuccess();
    // The optional is tested first, so a missing success time fails instead of being dereferenced.
    require(last && (*last == createdOf(version) || *last == createdOf(version - 1)),
            QStringLiteral("the last success is not of version %1").arg(version));
    return version;
}

// Each folder is listed at two depths, for the files at its top and for the day files in Tapo
// below it.
const FileKinds::Registration restore{{
    QStringLiteral("recovery"),
    saveRestore,
    loadRestore,
    {QStringLiteral("data/Enlumo/*"), QStringLiteral("data/Enlumo/*/*"),
     QStringLiteral("data/Enlumo-before-restore/*"), QStringLiteral("data/Enlumo-before-restore/*/*"),
     QStringLiteral("data/Enlumo-before-restore-*/*"), QStringLiteral("data/Enlumo-before-restore-*/*/*")},
    restoreUnder,
}};

// The INI belongs to this kind because the store keeps its destination and rotation in the
// settings. The archive's folder name is spelled out and must agree with
// RecoveryStore::archiveFolder.
const FileKinds::Registration external{{
    QStringLiteral("recovery-backup"),
    saveExternal,
    loadExternal,
    {QStringLiteral("extern/Enlumo-*.json"), QStringLiteral("extern/Archiv/Enlumo-*.json"),
     QStringLiteral("home/.config/Enlumo/Enlumo.ini")},
}};

} // namespace
