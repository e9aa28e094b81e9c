/*
 * Turns each way an update can fail into a value that pairs a Kind, for code that has to tell the
 * cases apart, with a finished German sentence for the user. Nothing is thrown or logged here; the
 * caller decides what becomes of the value. Details passed in become part of the sentence and are
 * not kept apart from it.
 */
#include "NativeUpdateError.h"

#include "UpdateAddress.h"

NativeUpdateError NativeUpdateError::incompatibleSystem(const QString& required)
{
    return {
        Kind::IncompatibleSystem,
        QStringLiteral("Dieses Update benötigt eine neuere Systemversion (%1 oder neuer).").arg(required)};
}

NativeUpdateError NativeUpdateError::sizeMismatch(qint64 expected, qint64 actual,
                                                  const std::optional<QString>& url)
{
    // Brings its own leading space and brackets, so without an address the sentence closes up with
    // no gap.
    const QString address = url ? QStringLiteral(" (") + *url + QLatin1Char(')') : QString();
    // The size received picks the wording. With 5000000 bytes expected, 4000000 received gives the
    // plain mismatch, while 1200 gives the hint to check where the archive lies.
    if (actual >= 64000) {
        return {Kind::SizeMismatch,
                QStringLiteral("Die Downloadgröße stimmt nicht: erwartet %1, erhalten %2 Bytes%3.")
                    .arg(expected)
                    .arg(actual)
                    .arg(address)};
    }
    // The numbers change places against the text above: received first, then expected. The address
    // goes in last in both, because a "%20" in it would otherwise be taken for a place marker by
    // the next arg.
    return {
        Kind::SizeMismatch,
        QStringLiteral("Der Server hat nur %1 statt %2 Bytes geliefert%3. Bitte prüfen, ob das Archiv neben "
                       "appcast.json liegt.")
            .arg(actual)
            .arg(expected)
            .arg(address)};
}

NativeUpdateError NativeUpdateError::invalidDiskImage(const QString& text)
{
    // Joined with + and not through arg, so percent signs in the detail stay as they are. The next
    // two do the same.
    return {Kind::InvalidDiskImage, QStringLiteral("Das geladene Update-Archiv ist ungültig: ") + text};
}

NativeUpdateError NativeUpdateError::invalidApplication(const QString& text)
{
    return {Kind::InvalidApplication, QStringLiteral("Die geladene App ist ungültig: ") + text};
}

NativeUpdateError NativeUpdateError::installerPreparationFailed(const QString& text)
{
    return {Kind::InstallerPreparationFailed,
            QStringLiteral("Update konnte nicht vorbereitet werden: ") + text};
}

NativeUpdateError NativeUpdateError::invalidDownloadURL()
{
    // The host comes from UpdateAddress, so the sentence names the one in use there.
    return {Kind::InvalidDownloadURL,
            QStringLiteral("Die Update-Adresse muss ein HTTPS-Archiv unter %1/updates/Enlumo/ sein.")
                .arg(UpdateAddress::host())};
}

NativeUpdateError NativeUpdateError::missingVerificationMetadata()
{
    // Size and checksum share one Kind, so the caller cannot tell from it which was missing.
    return {Kind::MissingVerificationMetadata,
            QStringLiteral(
                "Der Updatefeed enthält keine gültige Größe und SHA-256-Prüfsumme. Bitte den manuellen "
                "Download verwenden.")};
}

NativeUpdateError NativeUpdateError::unexpectedResponse()
{
    return {Kind::UnexpectedResponse,
            QStringLiteral("Der Update-Server hat eine unerwartete Antwort geliefert.")};
}

NativeUpdateError NativeUpdateError::checksumMismatch()
{
    // Kept apart from SizeMismatch, so a download of the right length with other content has its
    // own Kind.
    return {Kind::ChecksumMismatch, QStringLiteral("Die SHA-256-Prüfsumme des Downloads stimmt nicht.")};
}

NativeUpdateError NativeUpdateError::appRunningFromDiskImage()
{
    return {Kind::AppRunningFromDiskImage,
            QStringLiteral(
                "Enlumo läuft von einem Wechseldatenträger. Bitte zuerst auf diesem Rechner installieren.")};
}

NativeUpdateError NativeUpdateError::missingDeveloperSignature()
{
    return {Kind::MissingDeveloperSignature,
            QStringLiteral("Automatische Updates benötigen dieselbe Signatur für Enlumo und das Update.")};
}

NativeUpdateError NativeUpdateError::missingInstallerHelper()
{
    return {Kind::MissingInstallerHelper, QStringLiteral("Der Enlumo-Update-Helfer fehlt im App-Paket.")};
}
