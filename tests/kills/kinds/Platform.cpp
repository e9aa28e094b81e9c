// The update state with the helper's hand-over file, the autostart entry, the
// preferences INI, the widget placements, CSV exports and the widget
// snapshot with its reload marker.
#include "FileKinds.h"
#include "core/Dates.h"
#include "platform/AtomicFile.h"
#include "platform/Autostart.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "services/PowerServices.h"
#include "support/Await.h"
#include "ui/CSVDocument.h"
#include "ui/views/ExportFile.h"
#include "update/UpdateController.h"
#include "update/UpdateHandover.h"
#include "update/UpdateInstallResult.h"
#include "update/UpdateService.h"
#include "widget/Placements.h"
#include "widget/WidgetKind.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

using FileKinds::require;

// Everything saved below is computed from the version number alone, so a loader can read the
// number back, build the same content again and compare the two. This string carries the number
// for the install result, the settings and the CSV header, whose loaders look for it behind the
// word "version" with FileKinds::numberAfter. A changed wording here has to be followed there.
QString text(int version)
{
    return QStringLiteral("version %1").arg(version);
}

// Grows and shrinks with the version, so a torn write is never a whole one.
QString padding(int version)
{
    // Length and letter both move with each step: version 1 gives 37 times "b", version 40 gives
    // 1480 times "o", and version 41 wraps round to 17 times "p" (1517 % 1500).
    return QString(version * 37 % 1500, QLatin1Char('a' + version % 26));
}

// --- update state: the helper's result and the application's copy of it ----

UpdateInstallResult installResult(int version)
{
    // Not succeeded, so the running build never rewrites it.
    return {false, text(version) + QLatin1Char(' ') + padding(version), QStringLiteral("9.%1").arg(version),
            QString::number(version)};
}

// As the next start: takes a waiting hand-over file into the settings.
UpdateInstallResult startUp()
{
    // The service is declared before the controller that is handed it, so it is also destroyed
    // after it.
    UpdateService service{UpdateService::Configuration{}};
    // The check at launch has to be off before launch() runs below. It is set only while still on,
    // so a repeated start does not set it again.
    if (UpdateService::checksAtLaunch())
        UpdateService::setChecksAtLaunch(false);
    UpdateController controller(service);
    TestSupport::wait(controller.launch());
    // The optional is dereferenced in the next statement, so a start without a result must stop
    // here.
    require(controller.installationResult().has_value(), QStringLiteral("no install result"));
    return *controller.installationResult();
}

// Version n: the start takes the helper's result n-1 over, then the helper
// leaves result n for the next start.
void saveUpdateState(const QString&, int version)
{
    // Version 1 has no earlier result, and startUp() requires one, so the start is left out then.
    // From version 2 on the start must come before the write: in the other order result n
    // overwrites the file before any start has taken n-1 out of it.
    if (version > 1)
        startUp();
    UpdateHandover::writeJson(UpdateHandover::ensureUpdateFolder() + QLatin1Char('/') +
                                  UpdateHandover::lastInstallName,
                              installResult(version).toJson());
}

// Loading goes through a further start, so the result may come from the waiting hand-over file or
// from the copy in the settings, and both are checked alike. It is therefore not a pure read: it
// can move the file's content into the settings.
int loadUpdateState(const QString&)
{
    const UpdateInstallResult result = startUp();
    const int version = FileKinds::numberAfter(QStringLiteral("version"), result.message);
    // Message, padding, version string and last number all follow from one version, so a result
    // mixed from two of them fails here even though its message names a number.
    require(result == installResult(version),
            QStringLiteral("not the install result of version %1").arg(version));
    return version;
}

// --- autostart ---------------------------------------------------------------

QString program(int version)
{
    // The version stands behind a space in a folder name, which makes this a path that the Exec
    // line has to quote. The pattern in loadAutostart expects that opening quote directly before
    // /opt.
    return QStringLiteral("/opt/enlumo %1/").arg(version) + padding(version) + QStringLiteral("/bin/enlumo");
}

// Only the number is taken from the Exec line. The whole entry is then built again and compared as
// text, so an entry cut off behind an intact Exec line is refused too.
int loadAutostart(const QString&)
{
    require(Autostart::enabled(), QStringLiteral("autostart is off"));
    QFile file(Autostart::entryPath());
    require(file.open(QIODevice::ReadOnly), QStringLiteral("no autostart entry"));
    const QString entry = QString::fromUtf8(file.readAll());
    // MultilineOption lets ^ match at the start of each line; without it the Exec line would be
    // found only as the very first line of the entry.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Exec=\"/opt/enlumo (\\d+)/"), QRegularExpression::MultilineOption)
            .match(entry);
    require(match.hasMatch(), QStringLiteral("no version in the entry"));
    const int version = match.captured(1).toInt();
    // The template with the Exec line of this version, as the save makes it.
    QFile templateFile(QStringLiteral(":/enlumo.desktop"));
    require(templateFile.open(QIODevice::ReadOnly), QStringLiteral("no template"));
    // Splitting and joining at the same character keeps the text exact: a final newline gives an
    // empty last element, which join() turns back into that newline.
    QStringList lines = QString::fromUtf8(templateFile.readAll()).split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.startsWith(QLatin1String("Exec=")))
            line = QStringLiteral("Exec=") + Autostart::execValue(program(version));
    require(entry == lines.join(QLatin1Char('\n')),
            QStringLiteral("not the entry of version %1").arg(version));
    return version;
}

// --- the preferences INI ----------------------------------------------------

void saveSettings(const QString&, int version)
{
    // sync() writes the three values at once and makes status() tell how that went. Left to the
    // event loop or the destructor, the write would come after the check.
    auto settings = Settings::open();
    settings->setValue(QStringLiteral("kill/version"), text(version));
    settings->setValue(QStringLiteral("kill/note"), padding(version));
    settings->setValue(QStringLiteral("kill/number"), version * 3);
    settings->sync();
    require(settings->status() == QSettings::NoError, QStringLiteral("the settings were not written"));
}

int loadSettings(const QString&)
{
    auto settings = Settings::open();
    require(settings->status() == QSettings::NoError, QStringLiteral("the settings are unreadable"));
    const int version = FileKinds::numberAfter(QStringLiteral("version"),
                                               settings->value(QStringLiteral("kill/version")).toString());
    // The count of keys is part of the check: a lost key fails, and so does a stray one. Nothing
    // else may therefore store a value in this INI during the same run.
    require(settings->value(QStringLiteral("kill/note")).toString() == padding(version) &&
                settings->value(QStringLiteral("kill/number")).toInt() == version * 3 &&
                settings->allKeys().size() == 3,
            QStringLiteral("not the settings of version %1").arg(version));
    return version;
}

// --- widget placements ------------------------------------------------------

QList<Placement> placements(int version)
{
    // Version 9 gives three placements, at (9, 0), (9, 10) and (9, 20). There are one to seven of
    // them, never none, as loadPlacements reads the version from the first one's x. The kinds
    // repeat when there are fewer of them than placements, and y then tells the repeats apart. The
    // catalogue must hold at least one kind, and each kind used at least one family.
    QList<Placement> all;
    const QList<WidgetKind>& kinds = WidgetCatalogue::all();
    for (int i = 0; i < 1 + version % 7; ++i) {
        const WidgetKind& kind = kinds[i % kinds.size()];
        all.append(Placement{kind.kind, kind.families.first(), QPoint(version, i * 10)});
    }
    return all;
}

// All placements of a version share the same x, so the number can be read from the first one
// whichever kind the file begins with.
int loadPlacements(const QString&)
{
    const QList<Placement> loaded = Placements::load();
    require(!loaded.isEmpty(), QStringLiteral("no placements"));
    const int version = loaded.first().position.x();
    // The file keeps them grouped by kind.
    QList<Placement> expected;
    // Puts the expected list into the file's order: kinds as in the catalogue, and within a kind
    // the order of placements(). With two kinds A and B, version 2 is built as A, B, A and
    // expected as A, A, B.
    for (const WidgetKind& kind : WidgetCatalogue::all())
        for (const Placement& placement : placements(version))
            if (placement.kind == kind.kind)
                expected.append(placement);
    require(loaded == expected, QStringLiteral("not the placements of version %1").arg(version));
    return version;
}

// --- CSV export --------------------------------------------------------------

QString exportPath(const QString& folder)
{
    return folder + QStringLiteral("/export.csv");
}

// Version 41 gives the header and the rows 0;41000 and 1;41001. The row number stays below 40, so
// no value occurs in two versions and a row left over from another one is noticed.
QString csvText(int version)
{
    QString csv = text(version) + QStringLiteral(";Wert\n");
    for (int row = 0; row < 1 + version % 40; ++row)
        csv += QStringLiteral("%1;%2\n").arg(row).arg(version * 1000 + row);
    return csv;
}

void saveExport(const QString& folder, int version)
{
    const std::optional<QString> failure =
        TestSupport::wait(ExportFile::write(exportPath(folder), CSVDocument{csvText(version)}.bytes()));
    // The message argument is evaluated on success as well, when the optional is empty, hence
    // value_or() instead of a dereference.
    require(!failure, failure.value_or(QString()));
}

int loadExport(const QString& folder)
{
    const CSVDocument document = CSVDocument::fromBytes(AtomicFile::read(exportPath(folder)));
    // Only the part before the first semicolon is searched, so the number comes from the header
    // and never from a row.
    const int version =
        FileKinds::numberAfter(QStringLiteral("version"), document.text.section(QLatin1Char(';'), 0, 0));
    require(document.text == csvText(version), QStringLiteral("not the export of version %1").arg(version));
    return version;
}

// --- the widget snapshot and its reload marker --------------------------------

QDateTime publishedAt(int version)
{
    // One minute per version in UTC, which loadSnapshot turns back by dividing seconds by 60:
    // version 90 is 01:30 on 1 January. The widening to qint64 comes before the multiplication, so
    // the product cannot overflow an int.
    return QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc()).addSecs(qint64(version) * 60);
}

SnapshotInputs snapshotInputs(int version)
{
    // One to nine devices with names of growing length. Version 2 has three, whose names end in 0,
    // 40 and 74 letters "c", since left(80) stops at the 74 that padding(2) holds.
    SnapshotInputs inputs;
    for (int i = 0; i < 1 + version % 9; ++i)
        inputs.devices.append(PowerSource{QStringLiteral("kill-%1").arg(i),
                                          text(version) + padding(version).left(i * 40), version * 10.0 + i,
                                          publishedAt(version), true});
    return inputs;
}

QString snapshotPath()
{
    return Paths::groupContainer() + QLatin1Char('/') + PowerSnapshot::fileName;
}

void saveSnapshot(const QString&, int version)
{
    // A new run each time: its first publish always writes the marker too.
    PowerServices services(std::make_unique<PowerHTTPServer>(), Paths::groupContainer());
    TestSupport::wait(services.publish(snapshotInputs(version), publishedAt(version)));
    // The outcome is read from the start of the status text, so a changed wording there makes each
    // save fail here.
    require(services.widgetStatus().startsWith(QStringLiteral("Widget-Daten gespeichert")),
            services.widgetStatus());
}

int loadSnapshot(const QString&)
{
    const PowerSnapshot snapshot = PowerSnapshot::fromJson(AtomicFile::read(snapshotPath()));
    // The reverse of publishedAt(): 5400 seconds after version 0 is version 90.
    const int version = int(publishedAt(0).secsTo(snapshot.generated) / 60);
    require(snapshot == SnapshotBuilder::build(snapshotInputs(version), publishedAt(version)),
            QStringLiteral("not the snapshot of version %1").arg(version));
    // The marker follows its snapshot: it may still name the one before.
    const QString marker = QString::fromUtf8(
        AtomicFile::read(Paths::groupContainer() + QLatin1Char('/') + PowerSnapshot::reloadMarkerName));
    // A kill between the two writes leaves snapshot n beside marker n-1, which is accepted. A
    // marker newer than its snapshot is not, as it would announce data that is not there yet.
    require(marker == Dates::internetDateTime(publishedAt(version)) ||
                marker == Dates::internetDateTime(publishedAt(version - 1)),
            QStringLiteral("the reload marker %1 is not of version %2 or the one before")
                .arg(marker)
                .arg(version));
    return version;
}

// Must stay above the registrations that copy it: objects at namespace scope are initialised from
// top to bottom within a file.
const QString ini = QStringLiteral("home/.config/Enlumo/Enlumo.ini");

// The helper's result not yet taken into the settings.
bool handoverWaiting(const QString&)
{
    return QFile::exists(UpdateHandover::updateFolder() + QLatin1Char('/') + UpdateHandover::lastInstallName);
}

// What a writer of the settings killed midway leaves: its lock, its temporary copy.
bool settingsLeftovers(const QString& folder)
{
    // The ? demands at least one character after the name, so Enlumo.ini itself does not match
    // while Enlumo.ini.lock does.
    const QDir settings(folder + QStringLiteral("/home/.config/Enlumo"));
    return !settings.entryList({QStringLiteral("Enlumo.ini?*")}, QDir::Files | QDir::Hidden).isEmpty();
}

// Nothing in the file uses this object by name; constructing it is its whole purpose. The list
// names only the INI, while handoverWaiting answers for the hand-over file.
const FileKinds::Registration updateState{
    {QStringLiteral("update-state"), saveUpdateState, loadUpdateState, {ini}, handoverWaiting}};
// The path listed here and Autostart::entryPath(), which the loader reads, have to mean the same
// file.
const FileKinds::Registration autostart{
    {QStringLiteral("autostart"),
     [](const QString&, int version) { Autostart::setEnabled(true, program(version)); },
     loadAutostart,
     {QStringLiteral("home/.config/autostart/enlumo.desktop")}}};
const FileKinds::Registration settings{
    {QStringLiteral("settings"), saveSettings, loadSettings, {ini}, settingsLeftovers}};
const FileKinds::Registration widgetPlacements{
    {QStringLiteral("widget-placements"),
     [](const QString&, int version) { Placements::save(placements(version)); },
     loadPlacements,
     {QStringLiteral("home/.config/Enlumo/EnlumoWidget.ini")}}};
const FileKinds::Registration csvExport{
    {QStringLiteral("csv-export"), saveExport, loadExport, {QStringLiteral("export.csv")}}};

// Both paths are spelled out, while save and load build theirs from Paths::groupContainer(). A
// changed container name has to be changed here as well.
const FileKinds::Registration widgetSnapshot{
    {QStringLiteral("widget-snapshot"),
     saveSnapshot,
     loadSnapshot,
     {QStringLiteral("home/.local/share/be.zq4.Enlumo.group/snapshot.json"),
      QStringLiteral("home/.local/share/be.zq4.Enlumo.group/reload-widgets")}}};

} // namespace
