/*
 * Switches the start at login on and off through one desktop entry in the user's autostart folder.
 * setEnabled() writes the entry from a built-in template with the program's path in Exec, or
 * deletes it; enabled() reads the state back from that file, so changes made by other programs
 * count too. Nothing is cached between calls.
 */
#include "Autostart.h"

#include "AppError.h"
#include "AtomicFile.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <optional>

namespace {

QString desktopEntryTemplate()
{
    QFile file(QStringLiteral(":/enlumo.desktop"));
    // Throwing here leaves an existing entry as it was, because setEnabled() writes only after all
    // lines are built.
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Die Vorlage des Autostart-Eintrags fehlt."));
    return QString::fromUtf8(file.readAll());
}

bool isGroupHeader(const QString& line)
{
    return line.startsWith(QLatin1Char('['));
}

// "Key = value" of the main group, spaces around "=" ignored.
std::optional<QString> entryValue(const QString& line, QStringView key)
{
    // Only the first "=" splits the line, so a value may contain more of them. The whole key is
    // compared: "TryExec=x" does not match "Exec".
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0 || QStringView(line).left(equals).trimmed() != key)
        return std::nullopt;
    return line.mid(equals + 1).trimmed();
}

} // namespace

namespace Autostart {

QString folder()
{
    return Paths::configHome() + QStringLiteral("/autostart");
}

QString entryPath()
{
    return folder() + QStringLiteral("/enlumo.desktop");
}

bool enabled()
{
    QByteArray entry;
    try {
        // Through AtomicFile, which also clears what a killed write left.
        entry = AtomicFile::read(entryPath());
    } catch (const FileError&) {
        // A missing entry ends up here too and simply means off.
        return false;
    }
    bool inMainGroup = false;
    for (const QString& line : QString::fromUtf8(entry).split(QLatin1Char('\n'))) {
        if (isGroupHeader(line)) {
            inMainGroup = line.trimmed() == u"[Desktop Entry]";
            continue;
        }
        // Hidden=true in a desktop entry means that it counts as deleted, so the file's presence
        // alone is not enough.
        if (inMainGroup && entryValue(line, u"Hidden") == QStringLiteral("true"))
            return false;
    }
    return true;
}

// The result is one quoted argument, so a path with spaces stays whole. For /opt/a$b the quoting
// gives "/opt/a\$b", and the last step doubles the backslash: "/opt/a\\$b".
QString execValue(const QString& program)
{
    // Quoting: inside double quotes, ", `, $ and \ take a backslash.
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    // A literal percent sign is doubled (field codes).
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // The string escapes of every value are undone before the quoting, so
    // they are applied last.
    QString value;
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case '\\':
            value += QStringLiteral("\\\\");
            break;
        case '\n':
            value += QStringLiteral("\\n");
            break;
        case '\t':
            value += QStringLiteral("\\t");
            break;
        case '\r':
            value += QStringLiteral("\\r");
            break;
        default:
            value += c;
        }
    }
    return value;
}

void setEnabled(bool on, const QString& program)
{
    const QString path = entryPath();
    if (!on) {
        QFile file(path);
        // Switching off what is already off succeeds.
        if (file.exists() && !file.remove())
            throw FileError(QStringLiteral("Die Datei „%1“ konnte nicht entfernt werden: %2")
                                .arg(QFileInfo(path).fileName(), file.errorString()));
        return;
    }
    QStringList lines;
    bool inMainGroup = false;
    for (const QString& line : desktopEntryTemplate().split(QLatin1Char('\n'))) {
        if (isGroupHeader(line))
            inMainGroup = line.trimmed() == u"[Desktop Entry]";
        // Exec lines in other groups, such as desktop actions, are copied unchanged.
        if (inMainGroup && entryValue(line, u"Exec"))
            lines.append(QStringLiteral("Exec=") + execValue(program));
        else
            lines.append(line);
    }
    AtomicFile::write(path, lines.join(QLatin1Char('\n')).toUtf8());
}

bool openSettings()
{
    // The folder may not exist before the first entry, and xdg-open needs something to open.
    if (!QDir().mkpath(folder()))
        return false;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {folder()});
}

} // namespace Autostart
