// What a device answers in a KLAP session: the handshake1 answer (body and
// Set-Cookie header) and an encrypted request answer, checked the way the
// session checks them. The first byte picks the exchange.
#include "FuzzSupport.h"
#include "sources/tapo/TapoKlap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input = Fuzz::bytes(data + 1, size - 1);
    static const QByteArray localSeed(16, '\x11');
    static const QByteArray auth = TapoKlap::hash("haus@example.org");
    Fuzz::refusalAllowed([&] {
        if (data[0] % 2 == 0) {
            // Body, a line feed, then the cookie header's value.
            const qsizetype split = input.indexOf('\n');
            const QByteArray body = split < 0 ? input : input.left(split);
            const QByteArray cookie = split < 0 ? QByteArray() : input.mid(split + 1);
            const TapoKlap::Handshake handshake =
                TapoKlap::readHandshake(200, body, {{"Set-Cookie", cookie}}, localSeed, auth);
            Fuzz::require(handshake.remoteSeed.size() == 16, "a remote seed has 16 bytes");
            Fuzz::require(handshake.cookie.startsWith("TP_SESSIONID="), "the cookie is the session's");
            const TapoKlap::Keys keys = TapoKlap::derive(localSeed, handshake.remoteSeed, auth);
            Fuzz::require(keys.key.size() == 16 && keys.iv.size() == 12 && keys.sig.size() == 28,
                          "key material has its sizes");
        } else {
            const TapoKlap::Keys keys = TapoKlap::derive(localSeed, QByteArray(16, '\x22'), auth);
            // Signed properly, so the decryption and the JSON are reached too.
            const quint32 sequence = keys.sequence + 1;
            const QByteArray signedBody =
                TapoKlap::hash(keys.sig + TapoKlap::sequenceBytes(sequence) + input) + input;
            for (const QByteArray& body : {input, signedBody})
                Fuzz::refusalAllowed([&] { TapoKlap::openAnswer(200, body, keys, sequence); });
        }
    });
    return 0;
}
