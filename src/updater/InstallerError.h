/*
 * Carries the helper's failures as exceptions that pair a machine-readable Kind with the finished
 * German message. The private constructor leaves the static factories as the way to build one, so
 * a kind and its prefix are always chosen together. The message goes to AppError, while the kind
 * stays here for code that branches on the sort of failure. Factories for areas with varying
 * causes append a detail text; the others have one fixed sentence.
 */
#pragma once

#include "platform/AppError.h"

// The helper's own errors; what the user reads is the German prefix naming
// the failed area followed by the English detail.
class InstallerError : public AppError
{
public:
    enum class Kind
    {
        invalidDiskImage,
        invalidApplication,
        installationFailed,
        invalidArguments,
        parentStillRunning,
        checksumMismatch,
    };

    static InstallerError invalidDiskImage(const QString& text)
    {
        return {Kind::invalidDiskImage, QStringLiteral("Das Update-Archiv ist ungültig: ") + text};
    }
    static InstallerError invalidApplication(const QString& text)
    {
        return {Kind::invalidApplication, QStringLiteral("Die Update-App ist ungültig: ") + text};
    }
    static InstallerError installationFailed(const QString& text)
    {
        return {Kind::installationFailed,
                QStringLiteral("Die App konnte nicht ausgetauscht werden: ") + text};
    }
    static InstallerError invalidArguments()
    {
        return {Kind::invalidArguments, QStringLiteral("Der Updater hat ungültige Parameter erhalten.")};
    }
    static InstallerError parentStillRunning()
    {
        return {Kind::parentStillRunning, QStringLiteral("Enlumo wurde nicht rechtzeitig beendet.")};
    }
    static InstallerError checksumMismatch()
    {
        return {
            Kind::checksumMismatch,
            QStringLiteral("Das Archiv stimmt nicht mehr mit seiner geprüften SHA-256-Prüfsumme überein.")};
    }

    Kind kind() const { return m_kind; }

private:
    // Must stay non-explicit: the factories return braced lists, which can convert to the class
    // through a non-explicit constructor alone.
    InstallerError(Kind kind, QString message) : AppError(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};
