#pragma once

#include "platform/AppError.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

// The feed's document was no valid release description; the sentence is the
// reader's complaint.
class UpdateFeedError : public AppError
{
public:
    using AppError::AppError;
};

// One release as the update feed "appcast.json" describes it.
struct UpdateInfo
{
    QString version;
    std::optional<QString> build;
    QUrl downloadURL;
    std::optional<QString> releaseNotes;
    std::optional<QString> publishedAt; // shown as given, never parsed
    std::optional<qint64> size;
    std::optional<QString> sha256;
    std::optional<QString> minimumMacOS; // the feed key "minimum_macos"

    bool operator==(const UpdateInfo&) const = default;

    // Build, a size of at least 1 and a 64-digit hexadecimal checksum.
    bool supportsAutomaticInstallation() const;

    // "version" and "download_url" required strings, the others missing, null
    // or of their type ("size" a JSON integer within 64 bits); unknown keys
    // ignored. Throws UpdateFeedError.
    static UpdateInfo decode(const QByteArray& bytes);
    // The same keys, absent values left out, in the order version, build, size,
    // sha256, download_url, release_notes, published_at, minimum_macos.
    QByteArray encode() const;
};
