#pragma once
// AES-256 in ECB mode with the standard block padding (RFC 5652), keys given as text, cipher text as Base64.
//
// Key texts are brought to exactly AESKeyLength characters: short ones are filled with AESFillChar, long
// ones cut. AESFillChar and DefaultPassword are settings read once, on first use, from the environment
// (QZ_AES_FILL_CHAR, QZ_AES_DEFAULT_PASSWORD) or from a key=value file named by QZ_AES_SETTINGS; they are
// never logged. Every call builds its own cipher context, so calls are safe from any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/Object.h"

namespace Engine {
class TypeRegistry;
class LuaBindings;
}  // namespace Engine

namespace Quarzel {

// The key is not 32 bytes long (a key text with characters outside ASCII).
class AesKeySizeError : public Engine::Error {
public:
    using Engine::Error::Error;
};
// The cipher text is not Base64.
class AesFormatError : public Engine::Error {
public:
    using Engine::Error::Error;
};
// The cipher text is not whole blocks, or its last block does not end in valid padding (usually a wrong key).
class AesPaddingError : public Engine::Error {
public:
    using Engine::Error::Error;
};

class AesTool : public Engine::Object {
public:
    QZ_TYPE_NAME("AesTool")

    static constexpr int AESKeyLength = 32;
    // Defaults of the two settings.
    static constexpr char kDefaultFillChar = 'Q';
    static constexpr const char* kDefaultPassword = "quarzel";

    static char AESFillChar();
    static std::string DefaultPassword();

    // The key text brought to AESKeyLength characters (counted in UTF-16 code units, as the format says).
    static std::string FmtPassword(std::string_view s);

    // Base64 of the cipher bytes of str's UTF-8 bytes.
    static std::string Encrypt(std::string_view str, std::string_view key);
    // Cipher bytes of array[offset, offset + length).
    static std::string Encrypt(std::string_view array, int32_t offset, int32_t length, std::string_view key);
    // The plain text of Base64 cipher text.
    static std::string Decrypt(std::string_view str, std::string_view key);
    // Plain, unpadded bytes of array[offset, offset + length).
    static std::string Decrypt(std::string_view array, int32_t offset, int32_t length, std::string_view key);

    static std::string ToBase64(std::string_view bytes);
    // Throws AesFormatError on anything but standard Base64 with "=" padding.
    static std::string FromBase64(std::string_view text);

    // Test and host hook: sets both settings (as if read from the configuration); the next call uses them.
    static void Configure(char fillChar, std::string defaultPassword);
    // Drops configured values: the next use reads the environment and the settings file again.
    static void ReloadSettings();

    static void Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b);
};

}  // namespace Quarzel
