/*
 * Gives callers a way to tell update failures apart by code as well as by text. The private
 * constructor leaves the static functions as the way to obtain an instance, so a kind and its
 * sentence are chosen together there. Parameters carry the details that belong in the sentence.
 */
#pragma once

#include "platform/AppError.h"

#include <QString>
#include <optional>

// The errors of the update workflow, each with its finished German sentence.
class NativeUpdateError : public AppError
{
public:
    enum class Kind
    {
        IncompatibleSystem,
        SizeMismatch,
        InvalidDiskImage,
        InvalidApplication,
        InstallerPreparationFailed,
        InvalidDownloadURL,
        MissingVerificationMetadata,
        UnexpectedResponse,
        ChecksumMismatch,
        AppRunningFromDiskImage,
        MissingDeveloperSignature,
        MissingInstallerHelper,
    };

    Kind kind() const { return m_kind; }

    static NativeUpdateError incompatibleSystem(const QString& required);
    static NativeUpdateError sizeMismatch(qint64 expected, qint64 actual, const std::optional<QString>& url);
    static NativeUpdateError invalidDiskImage(const QString& text);
    static NativeUpdateError invalidApplication(const QString& text);
    static NativeUpdateError installerPreparationFailed(const QString& text);
    static NativeUpdateError invalidDownloadURL();
    static NativeUpdateError missingVerificationMetadata();
    static NativeUpdateError unexpectedResponse();
    static NativeUpdateError checksumMismatch();
    static NativeUpdateError appRunningFromDiskImage();
    static NativeUpdateError missingDeveloperSignature();
    static NativeUpdateError missingInstallerHelper();

private:
    // The sentence moves into the AppError base, while the kind stays here, so a handler can
    // branch on kind() without comparing German text.
    NativeUpdateError(Kind kind, QString message) : AppError(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};
