#pragma once

#include <QString>
#include <optional>

// Who signed a bundle or its helper program: absent where the signature names
// nothing.
struct CodeSignatureInfo
{
    std::optional<QString> identifier;
    std::optional<QString> team;
    bool operator==(const CodeSignatureInfo&) const = default;
};
