/*
 * Picks root references and certificate bytes out of two kinds of JSON answer. Both readers parse
 * through document(), which demands an object, and then step down with member(), checking each
 * level before using it. A malformed answer throws as a whole instead of giving a shortened
 * result.
 */
#include "MatterLedger.h"

#include "MatterFailure.h"
#include "MatterTrust.h"
#include "core/ExactJson.h"

namespace MatterLedger {

namespace {

// The ledger lists this root, which is no production root, among its approved ones.
const QString skippedKeyID = QStringLiteral("97:E4:69:D0:C5:04:14:C2:6F:C7:01:F7:7E:94:77:39:09:8D:F6:A5");

[[noreturn]] void fail(const char* sentence)
{
    throw MatterFailure(QString::fromUtf8(sentence));
}

// The pointer leads into the object passed in, so that object must outlive it. A key holding JSON
// null is found and gives a non-null pointer, which is why callers test the type as well.
const ExactJson::Value* member(const ExactJson::Value& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

ExactJson::Value document(const QByteArray& body)
{
    ExactJson::Value document = ExactJson::parse(body);
    if (!document.is_object())
        fail("CSA-Zertifikate konnten nicht geladen werden.");
    return document;
}

// The value must already be known to be a string; nothing is converted here.
QString text(const ExactJson::Value& value)
{
    return QString::fromStdString(value.get_ref<const std::string&>());
}

} // namespace

RootPage rootPage(const QByteArray& body)
{
    const ExactJson::Value page = document(body);
    const ExactJson::Value* roots = member(page, "approvedRootCertificates");
    const ExactJson::Value* certs = roots ? member(*roots, "certs") : nullptr;
    if (!roots || !roots->is_object() || !certs || !certs->is_array())
        fail("Unbekanntes CSA-Zertifikatsformat.");
    // A separate pass, so a non-object anywhere in the list is reported as an unknown format even
    // when an earlier entry lacks a field.
    for (const ExactJson::Value& entry : *certs) {
        if (!entry.is_object())
            fail("Unbekanntes CSA-Zertifikatsformat.");
    }
    RootPage result;
    for (const ExactJson::Value& entry : *certs) {
        const ExactJson::Value* subject = member(entry, "subject");
        const ExactJson::Value* keyID = member(entry, "subjectKeyId");
        if (!subject || !subject->is_string() || !keyID || !keyID->is_string())
            fail("Unvollständiger CSA-Zertifikatseintrag.");
        // A page listing just this root gives no references but may still have a nextKey, so an
        // empty list does not mean the last page.
        if (text(*keyID) == skippedKeyID)
            continue;
        result.references.append({text(*subject), text(*keyID)});
    }
    const ExactJson::Value* pagination = member(page, "pagination");
    const ExactJson::Value* next = pagination ? member(*pagination, "next_key") : nullptr;
    // A missing, null or empty key leaves nextKey unset: no further page.
    if (next && next->is_string() && !next->get_ref<const std::string&>().empty())
        result.nextKey = text(*next);
    return result;
}

QByteArray certificate(const QByteArray& body)
{
    const ExactJson::Value answer = document(body);
    const ExactJson::Value* approved = member(answer, "approvedCertificates");
    const ExactJson::Value* certs = approved ? member(*approved, "certs") : nullptr;
    // Refusing an empty list here is what makes front() valid below; further certificates are
    // ignored.
    if (!approved || !approved->is_object() || !certs || !certs->is_array() || certs->empty())
        fail("CSA-Zertifikat fehlt.");
    const ExactJson::Value* pem = member(certs->front(), "pemCert");
    if (!pem || !pem->is_string())
        fail("CSA-Zertifikat fehlt.");
    return MatterTrust::certificateDER(text(*pem));
}

} // namespace MatterLedger
