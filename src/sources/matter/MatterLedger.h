#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The two documents of the compliance ledger that the trust download reads.
namespace MatterLedger {

struct Reference
{
    QString subject;
    QString subjectKeyID;
};

struct RootPage
{
    QList<Reference> references;    // the listed roots without the skipped one
    std::optional<QString> nextKey; // a further page's key, never empty
};

// One page of the approved root list; throws MatterFailure or JsonError.
RootPage rootPage(const QByteArray& body);
// The DER of one certificate answer, through its PEM; throws MatterFailure or JsonError.
QByteArray certificate(const QByteArray& body);

} // namespace MatterLedger
