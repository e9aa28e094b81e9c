#pragma once

#include "core/ExactJson.h"

#include <QByteArray>
#include <cstdint>

// The credentials of our own fabric, kept in the keychain item "identity".
struct MatterIdentity
{
    static constexpr std::uint64_t largestFabric = 0xFFFFFFEFFFFFFFFFull;

    QByteArray root; // 32 bytes: the big-endian scalar of the root P-256 key
    QByteArray ipk;  // 16 bytes: the identity protection key
    std::uint64_t fabric = 0;

    // A new random identity whose root key's public y is the smaller of
    // y and p − y. Throws MatterFailure.
    static MatterIdentity create();
    // Uniform in 1 … largest, from the system's secure generator.
    static std::uint64_t drawIdentifier(std::uint64_t largest);

    // Compact JSON, "root" and "ipk" in padded base64, "fabric" with all its digits.
    QByteArray encode() const;
    // Throws DataError or JsonError for anything but that form.
    static MatterIdentity decode(const QByteArray& bytes);

    bool operator==(const MatterIdentity&) const = default;
};
