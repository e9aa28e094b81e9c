// The compliance ledger's root-list pages and certificate answers, with the
// PEM step: a page's references are never the skipped root and a next key is
// never empty; a certificate is DER that the parser took whole.
#include "FuzzSupport.h"
#include "sources/matter/MatterLedger.h"
#include "sources/matter/MatterTrust.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = Fuzz::bytes(data, size);
    Fuzz::refusalAllowed([&] {
        const MatterLedger::RootPage page = MatterLedger::rootPage(input);
        Fuzz::require(!page.nextKey || !page.nextKey->isEmpty(), "a next key is never empty");
        for (const MatterLedger::Reference& reference : page.references)
            Fuzz::require(reference.subjectKeyID !=
                              QStringLiteral("97:E4:69:D0:C5:04:14:C2:6F:C7:01:F7:7E:94:77:39:09:8D:F6:A5"),
                          "the skipped root is left out");
    });
    Fuzz::refusalAllowed([&] {
        const QByteArray der = MatterLedger::certificate(input);
        Fuzz::require(!der.isEmpty(), "a certificate has bytes");
    });
    Fuzz::refusalAllowed([&] { MatterTrust::certificateDER(QString::fromUtf8(input)); });
    return 0;
}
