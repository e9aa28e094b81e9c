/*
 * Signs a folder by hashing its files into a JSON manifest and signing the manifest's bytes, and
 * verifies it by going the other way. sign runs describe, encodeManifest and signBytes before it
 * writes the two signature files. verify reads both files, checks the signature over the raw
 * bytes, and only then parses them and compares the disk with the list. The signature files stay
 * out of the list because they cannot contain their own digests. No state is kept between calls;
 * refusals are thrown as SignatureError.
 */
#include "BundleSignature.h"

#include "AtomicFile.h"
#include "FileDigest.h"
#include "RelativePath.h"
#include "TrustedSigningKey.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BundleSignature {

// The number appears in the sentence and is also kept for systemError(), so callers must save
// errno before any cleanup call that could change it.
SignatureError SignatureError::unreadable(int error)
{
    return {Kind::Unreadable, QStringLiteral("Codesignatur konnte nicht gelesen werden (%1).").arg(error),
            error};
}

SignatureError SignatureError::noTrustedKey()
{
    return {Kind::NoTrustedKey, QStringLiteral("Prüfschlüssel für Signaturen nicht verfügbar.")};
}

// The reason has to bring its own full stop, since nothing is appended here.
SignatureError SignatureError::invalid(const QString& reason)
{
    return {Kind::Invalid, QStringLiteral("Codesignaturprüfung fehlgeschlagen: ") + reason};
}

SignatureError SignatureError::identity()
{
    return {Kind::Identity, QStringLiteral("Signaturidentität konnte nicht geprüft werden.")};
}

namespace {

// A manifest of a bundle is a few hundred bytes per file.
constexpr qint64 maximumManifestBytes = 8 * 1024 * 1024;
// A DER-encoded P-256 signature takes at most 72 bytes, so this leaves ample room.
constexpr qint64 maximumSignatureBytes = 1024;

// These deleters let unique_ptr release the OpenSSL objects on each way out, including the throws
// between creation and use.
struct KeyDeleter
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioDeleter
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// Unlike the reason given to invalid, the detail comes without a full stop: "die Dateiliste fehlt"
// becomes "... ist ungültig: die Dateiliste fehlt."
SignatureError invalidManifest(const QString& detail)
{
    return SignatureError::invalid(manifestPath + QStringLiteral(" ist ungültig: ") + detail +
                                   QLatin1Char('.'));
}

// Digests are later compared as plain text, so one spelling is accepted and upper-case digits are
// refused.
bool isLowerHex(const QString& text, int length)
{
    return text.size() == length && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

bool isSignatureFile(const QString& path)
{
    return path == manifestPath || path == signaturePath;
}

// P-256 keys only: another curve or algorithm is refused, not used.
bool isP256(EVP_PKEY* key)
{
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC)
        return false;
    char group[64] = {};
    size_t length = 0;
    if (EVP_PKEY_get_group_name(key, group, sizeof group, &length) != 1)
        return false;
    const QByteArray name(group, static_cast<qsizetype>(length));
    // Both names denote the same curve: the first is OpenSSL's own, the second the NIST name.
    return name == "prime256v1" || name == "P-256";
}

// Returns null for text that cannot be parsed and for a key that is not P-256 alike; each caller
// turns that into its own error.
Key readKey(const QByteArray& pem, bool isPrivate)
{
    // The BIO reads from the array's memory without copying it, so pem has to outlive it.
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!bio)
        return {};
    Key key(isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                      : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (key && !isP256(key.get()))
        key.reset();
    return key;
}

QByteArray signBytes(const QByteArray& bytes, const QByteArray& privateKeyPem)
{
    const Key key = readKey(privateKeyPem, true);
    if (!key)
        throw SignatureError::invalid(
            QStringLiteral("der private Schlüssel ist kein P-256-Schlüssel im PEM-Format."));
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    size_t length = 0;
    // With a null output buffer, EVP_DigestSign only reports the largest size the signature can
    // have; the second call below produces the signature.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length,
                       reinterpret_cast<const unsigned char*>(bytes.constData()),
                       static_cast<size_t>(bytes.size())) != 1)
        throw SignatureError::invalid(QStringLiteral("das Manifest konnte nicht signiert werden."));
    QByteArray signature(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(bytes.constData()),
                       static_cast<size_t>(bytes.size())) != 1)
        throw SignatureError::invalid(QStringLiteral("das Manifest konnte nicht signiert werden."));
    // The length of a DER signature varies, so the second call may write less than the reported
    // maximum, for instance 70 of 72 bytes. The unused tail must not end up in the signature file.
    signature.truncate(static_cast<qsizetype>(length));
    return signature;
}

// An unusable key throws, while a signature that is malformed or does not match returns false.
bool signatureChecks(const QByteArray& bytes, const QByteArray& signature, const QByteArray& publicKeyPem)
{
    const Key key = readKey(publicKeyPem, false);
    if (!key)
        throw SignatureError::noTrustedKey();
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    // OpenSSL returns 0 for a mismatch and may return a negative number for other errors, so each
    // result is compared with 1 instead of being used as a truth value.
    return context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(bytes.constData()),
                            static_cast<size_t>(bytes.size())) == 1;
}

// Reads one signature file; any failure to open or read is the bundle being
// unreadable, with the system's error number.
QByteArray readSignatureFile(const QString& folder, const QString& relative, qint64 limit)
{
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + relative);
    // With O_NOFOLLOW the open fails when the file itself is a symbolic link, and that is reported
    // as unreadable.
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        throw SignatureError::unreadable(errno);
    QByteArray bytes;
    char piece[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, piece, sizeof piece);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            // close may overwrite errno, so the number is saved first.
            const int error = errno;
            ::close(descriptor);
            throw SignatureError::unreadable(error);
        }
        if (count == 0)
            break;
        bytes.append(piece, count);
        // Checking after each piece stops an oversized file early: at most one piece of 64 KiB
        // beyond the limit is held in memory.
        if (bytes.size() > limit) {
            ::close(descriptor);
            throw SignatureError::invalid(relative + QStringLiteral(" ist zu groß."));
        }
    }
    ::close(descriptor);
    return bytes;
}

// The path is relative to the walked root, in the form the manifest uses. The status comes from
// lstat and so describes a link itself, not its target.
struct Found
{
    QString path;
    struct stat status;
};

// Every entry below the folder, links not followed, folders included.
void walk(const QString& root, const QString& relative, QList<Found>& found)
{
    const QString folder = relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
    DIR* directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory)
        throw SignatureError::unreadable(errno);
    // Entries are collected and the directory closed before descending. Deep trees therefore do
    // not hold one open handle per level, and a throw from a nested call leaves none open.
    QList<Found> here;
    while (const dirent* entry = ::readdir(directory)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        const QString path = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        Found item{path, {}};
        if (::lstat(QFile::encodeName(root + QLatin1Char('/') + path).constData(), &item.status) != 0) {
            const int error = errno;
            ::closedir(directory);
            throw SignatureError::unreadable(error);
        }
        here.append(item);
    }
    ::closedir(directory);
    for (const Found& item : here) {
        // A folder comes before its contents, but siblings keep the order readdir gives them, so
        // callers that need an order must sort.
        found.append(item);
        if (S_ISDIR(item.status.st_mode))
            walk(root, item.path, found);
    }
}

// At least three octal digits after a leading zero: 420 gives "0644" and 5 gives "0005".
QString octal(int mode)
{
    return QStringLiteral("0%1").arg(mode, 3, 8, QLatin1Char('0'));
}

// Compares one listed file with the disk and throws at the first difference. The hash comes last,
// so a wrong type or mode is found without reading the contents.
void checkFile(const QString& folder, const FileEntry& entry)
{
    struct stat status;
    if (::lstat(QFile::encodeName(folder + QLatin1Char('/') + entry.path).constData(), &status) != 0)
        throw SignatureError::invalid(entry.path + QStringLiteral(" fehlt."));
    if (!S_ISREG(status.st_mode))
        throw SignatureError::invalid(entry.path + QStringLiteral(" ist keine gewöhnliche Datei."));
    // The mask drops the file type but keeps setuid, setgid and sticky beside the ordinary
    // permissions: 0100644 becomes 0644.
    const int mode = static_cast<int>(status.st_mode & 07777);
    if (mode != entry.mode)
        throw SignatureError::invalid(
            QStringLiteral("%1 hat die Rechte %2 statt %3.").arg(entry.path, octal(mode), octal(entry.mode)));
    QString digest;
    try {
        // A digest that cannot be computed is rethrown as SignatureError, so it reaches the
        // callers of verify as a failed check on this file.
        digest = FileDigest::sha256Hex(folder + QLatin1Char('/') + entry.path);
    } catch (const FileError&) {
        throw SignatureError::invalid(entry.path + QStringLiteral(" kann nicht gelesen werden."));
    }
    if (digest != entry.sha256)
        throw SignatureError::invalid(entry.path + QStringLiteral(" wurde verändert."));
}

// Absent and null both mean "not stated". Another type throws Identity, not Invalid, so callers
// can tell an unreadable identity from a broken manifest.
std::optional<QString> optionalText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw SignatureError::identity();
    return value.toString();
}

} // namespace

Manifest decodeManifest(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw invalidManifest(QStringLiteral("kein JSON-Objekt"));
    const QJsonObject object = document.object();

    Manifest manifest;
    manifest.identifier = optionalText(object, "identifier");
    manifest.team = optionalText(object, "team");

    // A manifest without a helper, or with null, decodes normally; it is the Deep check in verify
    // that demands one.
    const QJsonValue helper = object.value(QLatin1String("helper"));
    if (helper.isObject()) {
        const QJsonObject entry = helper.toObject();
        const QJsonValue path = entry.value(QLatin1String("path"));
        const QJsonValue identifier = entry.value(QLatin1String("identifier"));
        if (!path.isString() || !identifier.isString() || !RelativePath::safe(path.toString()))
            throw invalidManifest(QStringLiteral("der Eintrag des Update-Helfers ist unvollständig"));
        manifest.helper = HelperEntry{path.toString(), identifier.toString()};
    } else if (!helper.isUndefined() && !helper.isNull()) {
        throw invalidManifest(QStringLiteral("der Eintrag des Update-Helfers ist kein Objekt"));
    }

    const QJsonValue files = object.value(QLatin1String("files"));
    if (!files.isArray())
        throw invalidManifest(QStringLiteral("die Dateiliste fehlt"));
    for (const QJsonValue& value : files.toArray()) {
        // For a value that is no object this gives an empty one, so the lookups below are harmless
        // and the combined test rejects the entry.
        const QJsonObject entry = value.toObject();
        const QJsonValue path = entry.value(QLatin1String("path"));
        const QJsonValue mode = entry.value(QLatin1String("mode"));
        const QJsonValue digest = entry.value(QLatin1String("sha256"));
        if (!value.isObject() || !path.isString() || !mode.isDouble() || !digest.isString())
            throw invalidManifest(QStringLiteral("ein Dateieintrag ist unvollständig"));
        const double number = mode.toDouble();
        // JSON numbers arrive as doubles, so range and wholeness are tested before the cast to
        // int: 420 passes, 420.5 and 4096 do not.
        if (!(number >= 0 && number <= 07777) || number != std::floor(number))
            throw invalidManifest(QStringLiteral("ungültige Rechte bei ") + path.toString());
        if (!RelativePath::safe(path.toString()) || isSignatureFile(path.toString()))
            throw invalidManifest(QStringLiteral("unzulässiger Pfad ") + path.toString());
        if (!isLowerHex(digest.toString(), 64))
            throw invalidManifest(QStringLiteral("ungültige Prüfsumme bei ") + path.toString());
        // The strict comparison also refuses duplicates: "a" followed by "a" fails, so a path has
        // at most one mode and digest. It is the same comparison encodeManifest sorts by.
        if (!manifest.files.isEmpty() && !(manifest.files.last().path < path.toString()))
            throw invalidManifest(QStringLiteral("die Pfade sind nicht aufsteigend sortiert"));
        manifest.files.append({path.toString(), static_cast<int>(number), digest.toString()});
    }
    return manifest;
}

QByteArray encodeManifest(const Manifest& manifest)
{
    // Sorting a copy leaves the caller's manifest untouched and gives the list the order
    // decodeManifest requires.
    QList<FileEntry> files = manifest.files;
    std::sort(files.begin(), files.end(),
              [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
    QJsonArray list;
    for (const FileEntry& file : files) {
        list.append(QJsonObject{{QStringLiteral("path"), file.path},
                                {QStringLiteral("mode"), file.mode},
                                {QStringLiteral("sha256"), file.sha256}});
    }
    QJsonObject object{{QStringLiteral("files"), list}};
    if (manifest.identifier)
        object.insert(QStringLiteral("identifier"), *manifest.identifier);
    if (manifest.team)
        object.insert(QStringLiteral("team"), *manifest.team);
    if (manifest.helper) {
        object.insert(QStringLiteral("helper"),
                      QJsonObject{{QStringLiteral("path"), manifest.helper->path},
                                  {QStringLiteral("identifier"), manifest.helper->identifier}});
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Existing signature files are skipped, so a folder that is already signed can be described and
// signed again. FileError from hashing passes through to the caller.
QList<FileEntry> describe(const QString& folder)
{
    QList<Found> found;
    walk(folder, QString(), found);
    QList<FileEntry> files;
    for (const Found& item : found) {
        // Folders are not listed themselves; they show only as part of their files' paths.
        if (S_ISDIR(item.status.st_mode) || isSignatureFile(item.path))
            continue;
        if (S_ISLNK(item.status.st_mode))
            throw SignatureError::invalid(item.path + QStringLiteral(" ist ein symbolischer Link."));
        if (!S_ISREG(item.status.st_mode))
            throw SignatureError::invalid(item.path + QStringLiteral(" ist keine gewöhnliche Datei."));
        // This is the path test decodeManifest applies, so a name it would refuse stops the
        // signing here.
        if (!RelativePath::safe(item.path))
            throw SignatureError::invalid(item.path + QStringLiteral(" hat einen unzulässigen Namen."));
        files.append({item.path, static_cast<int>(item.status.st_mode & 07777),
                      FileDigest::sha256Hex(folder + QLatin1Char('/') + item.path)});
    }
    std::sort(files.begin(), files.end(),
              [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
    return files;
}

// Describing, encoding and signing all happen before the first write, so a failure in them leaves
// earlier signature files as they were.
void sign(const QString& folder, const QByteArray& privateKeyPem, const std::optional<QString>& identifier,
          const std::optional<QString>& team, const std::optional<HelperEntry>& helper)
{
    Manifest manifest{identifier, team, helper, describe(folder)};
    const QByteArray bytes = encodeManifest(manifest);
    // The signature covers this exact array, which is also what gets written. Encoding again or
    // reformatting the file later would invalidate it as soon as one byte differs.
    const QByteArray signature = signBytes(bytes, privateKeyPem);
    AtomicFile::write(folder + QLatin1Char('/') + manifestPath, bytes);
    AtomicFile::write(folder + QLatin1Char('/') + signaturePath, signature);
    // Both files are set to 0644 explicitly, so other accounts can read them when they verify the
    // folder.
    QFile::setPermissions(folder + QLatin1Char('/') + manifestPath,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    QFile::setPermissions(folder + QLatin1Char('/') + signaturePath,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

// The signature and the manifest's format are checked whatever the flags say; checks only selects
// the comparisons with the disk and the helper's entry.
Manifest verify(const QString& folder, const QByteArray& publicKeyPem, int checks)
{
    if (publicKeyPem.isEmpty())
        throw SignatureError::noTrustedKey();
    struct stat status;
    if (::stat(QFile::encodeName(folder).constData(), &status) != 0)
        throw SignatureError::unreadable(errno);
    if (!S_ISDIR(status.st_mode))
        throw SignatureError::unreadable(ENOTDIR);

    // The file is read once, and the same bytes go to the signature check and to the parser, so
    // what is decoded is exactly what was signed.
    const QByteArray bytes = readSignatureFile(folder, manifestPath, maximumManifestBytes);
    const QByteArray signature = readSignatureFile(folder, signaturePath, maximumSignatureBytes);
    if (!signatureChecks(bytes, signature, publicKeyPem))
        throw SignatureError::invalid(signaturePath + QStringLiteral(" passt nicht zum Manifest."));
    const Manifest manifest = decodeManifest(bytes);

    // This pass goes from the manifest to the disk and finds files that are missing or changed,
    // but not additional ones.
    if (checks & Valid) {
        for (const FileEntry& entry : manifest.files)
            checkFile(folder, entry);
    }
    // This pass goes from the disk to the manifest and finds additional files. It does not look at
    // contents, so an exact match needs Valid as well.
    if (checks & Strict) {
        QSet<QString> listed;
        for (const FileEntry& entry : manifest.files)
            listed.insert(entry.path);
        QList<Found> found;
        walk(folder, QString(), found);
        for (const Found& item : found) {
            // The link test comes before the exemption for the signature files, so a link at one
            // of their paths is refused too.
            if (S_ISLNK(item.status.st_mode))
                throw SignatureError::invalid(item.path + QStringLiteral(" ist ein symbolischer Link."));
            if (S_ISDIR(item.status.st_mode) || isSignatureFile(item.path))
                continue;
            if (!listed.contains(item.path))
                throw SignatureError::invalid(item.path +
                                              QStringLiteral(" ist nicht im Manifest aufgeführt."));
        }
    }
    if (checks & Deep) {
        if (!manifest.helper)
            throw SignatureError::invalid(
                QStringLiteral("der Eintrag des Update-Helfers fehlt im Manifest."));
        const auto entry =
            std::find_if(manifest.files.begin(), manifest.files.end(),
                         [&](const FileEntry& file) { return file.path == manifest.helper->path; });
        if (entry == manifest.files.end())
            throw SignatureError::invalid(manifest.helper->path + QStringLiteral(" fehlt im Manifest."));
        // 0100 is the owner's execute bit: 0755 passes, 0644 does not. The recorded mode is tested
        // here, and checkFile then makes sure the file on disk has it.
        if (!(entry->mode & 0100))
            throw SignatureError::invalid(manifest.helper->path + QStringLiteral(" ist nicht ausführbar."));
        // Under Valid the helper was already checked; repeating it lets Deep hold when requested
        // alone.
        checkFile(folder, *entry);
    }
    return manifest;
}

QByteArray trustedPublicKey()
{
    return QByteArray(TrustedSigningKey::pem);
}

// A manifest may pass with identifier or team absent, so callers have to handle nullopt when they
// compare them.
Manifest checkRequirement(const QString& folder)
{
    // The team is part of the identity the callers compare (the scheduling
    // names another team with its own message), not of the check itself.
    return verify(folder, trustedPublicKey(), Valid | Strict | Deep);
}

} // namespace BundleSignature
