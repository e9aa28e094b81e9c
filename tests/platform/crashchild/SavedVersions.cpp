/*
 * Builds the content of a numbered version for each kind of file, writes it through the
 * application's own writers and recovers the number from a file. Three private builders turn a
 * number into data and depend on nothing else, so save and bytesOf arrive at the same version
 * independently. Going the other way, versionOf decodes the file and takes the number from a field
 * that the builder put it in.
 */
#include "SavedVersions.h"

#include "core/DataError.h"
#include "core/Json.h"
#include "feeds/ConnectionSettings.h"
#include "meter/MeterFile.h"
#include "meter/MeterMath.h"
#include "meter/MeterRepository.h"
#include "platform/AtomicFile.h"

#include <QDate>
#include <QFileInfo>

namespace {

// Sizes vary from version to version, so a torn write cannot pass for a whole one.
QByteArray bytesVersion(int version)
{
    QJsonObject object;
    object.insert(QStringLiteral("version"), version);
    // Widened before multiplying, because an int product would overflow from version 271182 on.
    // Version 1 gets 7919 characters of 'b'; version 9 gets 71271 - 65536 = 5735 of 'j'.
    const qsizetype size = (qsizetype(version) * 7919) % 65536;
    object.insert(QStringLiteral("payload"), QString(size, QLatin1Char(char('a' + version % 26))));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

ConnectionSettings connectionsVersion(int version)
{
    ConnectionSettings settings;
    settings.urls.insert(QStringLiteral("house"),
                         QStringLiteral("https://pv.home.arpa/v%1/fronius.json").arg(version));
    settings.appleTVName = QStringLiteral("Wohnzimmer %1").arg(version);
    // The tail makes the length vary: version 151 ends in one x, version 149 in 149 of them.
    settings.appleTVAddress = QStringLiteral("wohnzimmer.local ") + QString(version % 150, QLatin1Char('x'));
    return settings;
}

QList<MeterReading> meterVersion(int version)
{
    QList<MeterReading> readings;
    const QDate first(2020, 1, 1);
    // Version 61 has 61 % 60 + 1 = 2 readings: 1061 on 2020-01-01 and 1071.5 a day later. There is
    // at least one reading, and the first carries the version in its note.
    for (int i = 0; i <= version % 60; ++i) {
        MeterReading reading;
        reading.day = first.addDays(i).toString(Qt::ISODate);
        reading.value = 1000 + version + 10.5 * i;
        reading.note =
            i == 0 ? QStringLiteral("Version %1").arg(version) : QStringLiteral("Ablesung %1").arg(i);
        reading.newMeter = i == 0;
        readings.append(reading);
    }
    return readings;
}

// "<word> <number>" as written above.
int numberAfter(const QString& word, const QString& text)
{
    bool ok = false;
    // Takes everything after the first space, so "Version 61" gives 61, while "Version 61 b" or a
    // text without a space fails the conversion and throws.
    const int version = text.section(QLatin1Char(' '), 1).toInt(&ok);
    if (!ok || text.section(QLatin1Char(' '), 0, 0) != word)
        throw DataError::schema(QStringLiteral("Keine Versionsnummer: %1").arg(text));
    return version;
}

} // namespace

namespace SavedVersions {

std::optional<Kind> kindFromName(const QString& text)
{
    // A new kind must be added to this list too, or its name gives nullopt.
    for (Kind kind : {Kind::bytes, Kind::connections, Kind::meter}) {
        if (name(kind) == text)
            return kind;
    }
    return std::nullopt;
}

QString name(Kind kind)
{
    switch (kind) {
    case Kind::bytes:
        return QStringLiteral("bytes");
    case Kind::connections:
        return QStringLiteral("connections");
    case Kind::meter:
        return QStringLiteral("meter");
    }
    return {};
}

void save(Kind kind, const QString& path, int version)
{
    switch (kind) {
    case Kind::bytes:
        AtomicFile::write(path, bytesVersion(version), AtomicFile::Backup::PreviousBytes);
        return;
    case Kind::connections:
        // The settings' own writer names the file inside the folder.
        Q_ASSERT(ConnectionSettings::filePath(QFileInfo(path).path()) == path);
        // Takes the folder, not the file, so path must carry the name that filePath gives; the
        // assertion above checks this in debug builds only.
        connectionsVersion(version).save(QFileInfo(path).path());
        return;
    case Kind::meter:
        MeterRepository(path).save(meterVersion(version));
        return;
    }
}

int versionOf(Kind kind, const QString& path)
{
    switch (kind) {
    case Kind::bytes:
        return int(
            Json::requireInteger(Json::parseObject(AtomicFile::read(path), QStringLiteral("Kein Objekt.")),
                                 QStringLiteral("version")));
    case Kind::connections: {
        const ConnectionSettings settings = ConnectionSettings::fromJson(AtomicFile::read(path)).validated();
        return numberAfter(QStringLiteral("Wohnzimmer"), settings.appleTVName);
    }
    case Kind::meter: {
        const QList<MeterReading> readings = MeterRepository(path).load({});
        // Checked first, because first() must not be called on an empty list.
        if (readings.isEmpty())
            throw DataError::schema(QStringLiteral("Keine Zählerstände."));
        return numberAfter(QStringLiteral("Version"), readings.first().note);
    }
    }
    return -1;
}

QByteArray bytesOf(Kind kind, int version)
{
    switch (kind) {
    case Kind::bytes:
        return bytesVersion(version);
    case Kind::connections:
        return connectionsVersion(version).toJson();
    case Kind::meter:
        // Encodes the validated readings directly, without going through MeterRepository.
        return MeterFile{1, MeterMath::validate(meterVersion(version))}.encoded();
    }
    return {};
}

} // namespace SavedVersions
