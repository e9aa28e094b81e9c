#pragma once

#include "MeterError.h"

// The keychain refused; carries the keychain library's error code.
class KeychainError : public MeterError
{
public:
    KeychainError(QString message, int code) : MeterError(std::move(message)), m_code(code) {}
    // The keychain's own error of an item that does not exist.
    static KeychainError itemNotFound();
    int code() const { return m_code; }

private:
    int m_code;
};
