/*
 * Holds the rules and the JSON form of the connection settings. defaults() supplies the known
 * keys, and validated() accepts overrides for those keys only. Reading and checking are separate
 * steps: fromJson() checks the structure, while lengths, keys and addresses are judged by
 * validated(), which a caller has to run before using the result.
 */
#include "ConnectionSettings.h"

#include "Source.h"
#include "core/DataError.h"
#include "core/Graphemes.h"
#include "core/Json.h"
#include "core/MeterError.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QRegularExpression>
#include <algorithm>

namespace {

bool isCharacterAllowedInURL(QChar c)
{
    // RFC 3986 unreserved, reserved and "%"; everything else must be percent-encoded.
    static const QString allowed = QStringLiteral("-._~:/?#[]@!$&'()*+,;=%");
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || allowed.contains(c);
}

// Judged on the text as written: QUrl would lower-case the scheme and
// accept texts that need percent-encoding.
bool isSafeHTTPSAddress(const QString& text)
{
    // The empty text needs its own test, because all_of() is true for an empty range.
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), isCharacterAllowedInURL))
        return false;
    const QUrl address(text, QUrl::StrictMode);
    if (!address.isValid() || !text.startsWith(QLatin1String("https://")) || address.host().isEmpty())
        return false;
    // "@" is allowed in a path or query; in the authority it brings a user name.
    const QString authority = text.mid(8).section(QRegularExpression(QStringLiteral("[/?#]")), 0, 0);
    // The scheme prefix has 8 characters, so mid(8) starts at the authority, which ends at the
    // first "/", "?" or "#". From "user@host/path" that leaves "user@host", which is refused;
    // "host/path?x=@" leaves "host", which passes. Fragments are refused altogether.
    return !authority.contains(QLatin1Char('@')) && !text.contains(QLatin1Char('#'));
}

} // namespace

QMap<QString, QUrl> ConnectionSettings::defaults()
{
    QMap<QString, QUrl> result;
    for (Source source : Source::allCases())
        result.insert(source.rawValue(), source.defaultURL());
    const auto onFeedHost = [](const char* path) {
        QUrl address;
        address.setScheme(QStringLiteral("https"));
        address.setHost(feedHost());
        address.setPath(QLatin1Char('/') + QString::fromLatin1(path));
        return address;
    };
    for (const auto& [key, path] :
         {std::pair{"homeConnect", "hc.json"}, std::pair{"fusion", "forecast/data/dashboard.json"},
          std::pair{"cociter", "cociter.json"}}) {
        // A key that Source already supplies keeps the address given there.
        if (!result.contains(QLatin1String(key)))
            result.insert(QLatin1String(key), onFeedHost(path));
    }
    return result;
}

// Throws at the first violation, otherwise returns a copy, so the call can stand inside an
// expression. A length of exactly 100 or 200 still passes.
ConnectionSettings ConnectionSettings::validated() const
{
    if (Graphemes::count(appleTVName, 100) > 100 || Graphemes::count(appleTVAddress, 200) > 200)
        throw MeterError::invalid(QStringLiteral("Apple-TV-Angaben sind zu lang."));
    const QMap<QString, QUrl> known = defaults();
    for (auto it = urls.constBegin(); it != urls.constEnd(); ++it) {
        if (!known.contains(it.key()) || !isSafeHTTPSAddress(it.value()))
            throw MeterError::invalid(
                QStringLiteral("Datenquelle %1: gültige HTTPS-Adresse ohne Zugangsdaten "
                               "erforderlich.")
                    .arg(it.key()));
    }
    return *this;
}

QByteArray ConnectionSettings::toJson() const
{
    const auto text = [](const QString& value) {
        // QJsonDocument takes only an array or object as its root, so the text is wrapped in an
        // array for correct escaping and the brackets are cut off again: ["TV"] becomes "TV" with
        // its quotes.
        const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    };
    QJsonObject urlObject;
    for (auto it = urls.constBegin(); it != urls.constEnd(); ++it)
        urlObject.insert(it.key(), it.value());
    // Written by hand because the file keeps its fields in declaration order,
    // where QJsonObject would sort them.
    return "{\"urls\":" + QJsonDocument(urlObject).toJson(QJsonDocument::Compact) +
           ",\"appleTVName\":" + text(appleTVName) + ",\"appleTVAddress\":" + text(appleTVAddress) + '}';
}

ConnectionSettings ConnectionSettings::fromJson(const QByteArray& bytes)
{
    const QJsonObject object =
        Json::parseObject(bytes, QStringLiteral("Die Verbindungsangaben sind kein JSON-Objekt."));
    ConnectionSettings settings;
    const QJsonObject urlObject = Json::requireObject(object, QStringLiteral("urls"));
    // Clearing first ensures that the map holds the file's entries and nothing else.
    settings.urls.clear();
    for (auto it = urlObject.constBegin(); it != urlObject.constEnd(); ++it) {
        // Without this test toString() would turn a number or null into an empty text and hide the
        // wrong type.
        if (!it.value().isString())
            throw DataError::schema(QStringLiteral("Das Feld „urls.%1“ ist kein Text.").arg(it.key()));
        settings.urls.insert(it.key(), it.value().toString());
    }
    settings.appleTVName = Json::requireString(object, QStringLiteral("appleTVName"));
    settings.appleTVAddress = Json::requireString(object, QStringLiteral("appleTVAddress"));
    return settings;
}

QString ConnectionSettings::filePath(const QString& directory)
{
    return QDir(directory).filePath(QStringLiteral("connections.json"));
}

// Writes the values as they stand; validated() is a separate call.
void ConnectionSettings::save(const QString& directory) const
{
    AtomicFile::write(filePath(directory), toJson(), AtomicFile::Backup::PreviousBytes);
}
