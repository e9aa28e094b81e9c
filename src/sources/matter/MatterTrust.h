#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

// The approved production roots (PAA) of the Connectivity Standards
// Alliance, downloaded from its ledger, that device attestation checks against.
struct MatterTrust
{
    QDateTime fetched;
    QList<QByteArray> certificates; // DER

    // The setting holding the ledger's base address, and that address.
    static inline const QString ledgerSetting = QStringLiteral("matter.ledger");
    static QUrl ledger();

    // Every root of the ledger's list. Throws MatterFailure with the ledger's
    // sentences, or the transport's or JSON reader's own error. Runs on the
    // GUI thread through the shared feed session, never blocking it.
    static QCoro::Task<MatterTrust> download();
    // The DER of the one certificate of a PEM text; throws MatterFailure.
    static QByteArray certificateDER(const QString& pem);

    // The trust file: compact JSON with sorted keys.
    QByteArray encode() const;
    // Throws DataError or JsonError.
    static MatterTrust decode(const QByteArray& bytes);

    bool operator==(const MatterTrust&) const = default;
};
