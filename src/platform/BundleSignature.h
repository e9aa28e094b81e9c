#pragma once

#include "AppError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The signature of an Enlumo bundle folder: "Signature/manifest.json" lists
// every file with its relative path, permission bits and SHA-256, together with
// the bundle's identifier, the team and the installer helper's own entry;
// "Signature/manifest.sig" is an ECDSA P-256 signature (SHA-256, DER) over the
// manifest's exact bytes.
namespace BundleSignature {

inline const QString team = QStringLiteral("K3VQX8RT2N");
inline const QString manifestPath = QStringLiteral("Signature/manifest.json");
inline const QString signaturePath = QStringLiteral("Signature/manifest.sig");

struct FileEntry
{
    QString path;
    int mode = 0;   // permission bits, 0 … 07777
    QString sha256; // 64 lower-case hexadecimal digits
    bool operator==(const FileEntry&) const = default;
};

struct HelperEntry
{
    QString path;
    QString identifier;
    bool operator==(const HelperEntry&) const = default;
};

struct Manifest
{
    std::optional<QString> identifier;
    std::optional<QString> team;
    std::optional<HelperEntry> helper;
    QList<FileEntry> files; // sorted by path
    bool operator==(const Manifest&) const = default;
};

// Every refusal carries the finished German sentence of its kind.
class SignatureError : public AppError
{
public:
    enum class Kind
    {
        Unreadable,   // the bundle or its signature files cannot be opened
        NoTrustedKey, // no public key to check against
        Invalid,      // the check failed; the sentence names the file
        Identity,     // the signing identity cannot be read
    };
    SignatureError(Kind kind, QString message, int systemError = 0)
        : AppError(std::move(message)), m_kind(kind), m_systemError(systemError)
    {
    }
    Kind kind() const { return m_kind; }
    // The errno of an unreadable bundle.
    int systemError() const { return m_systemError; }

    static SignatureError unreadable(int error);
    static SignatureError noTrustedKey();
    static SignatureError invalid(const QString& reason);
    static SignatureError identity();

private:
    Kind m_kind;
    int m_systemError;
};

enum Check
{
    Valid = 1,  // the signature checks and every listed file matches
    Strict = 2, // nothing unlisted and no link besides the two signature files
    Deep = 4,   // the helper's entry is present and its file matches
};

// Strict reading: required keys, safe relative paths, 64 hexadecimal digits,
// paths in ascending order. Throws SignatureError (Invalid).
Manifest decodeManifest(const QByteArray& bytes);
// Compact JSON, files sorted by path.
QByteArray encodeManifest(const Manifest& manifest);

// Lists every file of the folder except the two signature files. A link or
// anything but a regular file or folder throws SignatureError (Invalid).
QList<FileEntry> describe(const QString& folder);

// Writes manifest and signature for the folder with a PEM private key.
// Throws SignatureError or FileError.
void sign(const QString& folder, const QByteArray& privateKeyPem, const std::optional<QString>& identifier,
          const std::optional<QString>& team, const std::optional<HelperEntry>& helper);

// Checks the folder under the PEM public key and returns its manifest; an
// empty key throws NoTrustedKey.
Manifest verify(const QString& folder, const QByteArray& publicKeyPem, int checks = Valid | Strict | Deep);

// The public key built into the programs; empty in a build without one.
QByteArray trustedPublicKey();

// The one requirement every Enlumo bundle must meet: valid, strict and deep
// under the built-in key. Callers compare the team it names with ours.
Manifest checkRequirement(const QString& folder);

} // namespace BundleSignature
