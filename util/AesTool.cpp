/*
 * Encrypts and decrypts with AES-256 in ECB mode, using a key built from text by FmtPassword. The
 * four Encrypt and Decrypt overloads meet in Run: the plain text forms pass through Base64, while
 * the offset and length forms work on raw bytes. The fill character and default password live in
 * one shared record, read on first use from a file and the environment, or set by Configure. Since
 * the fill character is part of short keys, both directions must run under the same setting.
 */
#include "util/AesTool.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/core/Log.h"
#include "engine/lua/LuaBindings.h"
#include "engine/types/TypeRegistry.h"

namespace Quarzel {

namespace {

// The built-in values hold for whatever neither the file nor the environment sets.
struct Settings {
    char fillChar = AesTool::kDefaultFillChar;
    std::string defaultPassword = AesTool::kDefaultPassword;
};

std::mutex gSettingsMutex;
// Empty means not read yet. Access goes through gSettingsMutex.
std::optional<Settings> gSettings;

std::string Trim(std::string s) {
    const char* ws = " \t\r\n";
    // For blank-only text find_first_not_of returns npos, so this erases everything; the next line
    // then computes npos + 1 = 0 and has nothing left to remove.
    s.erase(0, s.find_first_not_of(ws));
    s.erase(s.find_last_not_of(ws) + 1);
    return s;
}

// A fill character must be one printable ASCII character: anything else would change the key length.
bool ApplyFillChar(Settings& s, const std::string& value, const char* source) {
    // Accepts codes 33 to 126, so a space is refused too. A refused value leaves s as it was.
    if (value.size() == 1 && value[0] > 32 && value[0] < 127) {
        s.fillChar = value[0];
        return true;
    }
    // The value itself stays out of the log: it is part of every short key.
    Engine::Log::Warning(std::string("AesTool: AESFillChar from ") + source +
                         " is not one printable ASCII character; the default is used");
    return false;
}

// Later sources win: built-in values first, then the file named by QZ_AES_SETTINGS, then the two
// environment variables. An unreadable file gives a warning and the rest still applies; an empty
// variable counts as unset.
Settings ReadSettings() {
    Settings s;
    if (const char* path = std::getenv("QZ_AES_SETTINGS"); path && *path) {
        std::ifstream in(path);
        if (!in) {
            Engine::Log::Warning(std::string("AesTool: cannot read the settings file ") + path);
        } else {
            std::string line;
            while (std::getline(in, line)) {
                line = Trim(line);
                if (line.empty() || line[0] == '#') continue;
                // Split at the first "=", so a value may contain more of them:
                // "DefaultPassword=a=b" gives "a=b". Lines without one and unknown keys are
                // skipped silently, and a repeated key takes its last accepted value.
                auto eq = line.find('=');
                if (eq == std::string::npos) continue;
                std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
                if (key == "AESFillChar")
                    ApplyFillChar(s, value, "the settings file");
                else if (key == "DefaultPassword")
                    s.defaultPassword = value;
            }
        }
    }
    // The environment overrides the file.
    if (const char* fill = std::getenv("QZ_AES_FILL_CHAR"); fill && *fill) ApplyFillChar(s, fill, "QZ_AES_FILL_CHAR");
    if (const char* pw = std::getenv("QZ_AES_DEFAULT_PASSWORD"); pw && *pw) s.defaultPassword = pw;
    return s;
}

const Settings& CurrentSettings() {
    std::lock_guard lock(gSettingsMutex);
    // Files and environment are read once; later calls reuse the record until ReloadSettings
    // empties it or Configure replaces it.
    if (!gSettings) gSettings = ReadSettings();
    return *gSettings;
}

// Decodes one UTF-8 sequence at s[i]; malformed bytes count as one replacement character.
char32_t NextCodePoint(std::string_view s, size_t& i) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the number of continuation bytes; -1 marks a byte that cannot
    // start a sequence. A sequence cut off by the end of the text is caught by the next test,
    // before anything past the end is read.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || (extra > 0 && i + static_cast<size_t>(extra) >= s.size())) {
        ++i;
        return 0xFFFD;
    }
    // Strips the length bits from the lead byte. For C3 A9 the mask is 0x1F, leaving 3, and the
    // loop then gives (3 << 6) | 0x29 = 0xE9.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        auto n = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((n & 0xC0) != 0x80) {
            // Moves on by one byte, not the whole sequence, so the byte that broke it is decoded
            // by itself: C3 41 yields a replacement character, then "A".
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (n & 0x3F);
    }
    i += static_cast<size_t>(extra) + 1;
    return cp;
}

// The inverse of NextCodePoint, using one to four bytes. The replacement character 0xFFFD becomes
// EF BF BD, three bytes for a single counted unit.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string Run(bool encrypt, std::string_view input, std::string_view keyText) {
    const std::string key = AesTool::FmtPassword(keyText);
    // FmtPassword counts UTF-16 units but the cipher needs bytes. An "é" counts as one unit and
    // takes two bytes, so such a key comes out too long and is refused here, not cut.
    if (key.size() != 32)
        throw AesKeySizeError("AesTool: the key is " + std::to_string(key.size()) +
                              " bytes long; AES-256 needs 32 (the key text has characters outside ASCII)");
    // Empty cipher text passes this test but fails in the final step, because padded output has at
    // least one block.
    if (!encrypt && input.size() % 16 != 0)
        throw AesPaddingError("AesTool: the cipher text is " + std::to_string(input.size()) +
                              " bytes long, not a whole number of 16-byte blocks");
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // ECB uses no initialization vector, so null is passed. EVP's default PKCS padding stays on,
    // which the sizes below depend on.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr,
                                  reinterpret_cast<const unsigned char*>(key.data()), nullptr, encrypt ? 1 : 0) != 1)
        throw Engine::Error("AesTool: the cipher could not be set up");
    // Padding adds 1 to 16 bytes: 5 bytes of input give 16, and 16 give 32. Decryption shrinks the
    // data instead, and the resize at the end cuts to the true length.
    std::string out(input.size() + 16, '\0');
    int len = 0, tail = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // EVP lengths are int. The margin of 32 keeps the cast, and the sum len + tail, within range.
    if (input.size() > static_cast<size_t>(INT32_MAX - 32)) throw Engine::Error("AesTool: the input is too large");
    if (EVP_CipherUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(input.size())) != 1)
        throw Engine::Error("AesTool: the cipher failed");
    // Writes behind the len bytes already produced. When decrypting, EVP holds the last block back
    // until this call, so bad padding shows up here and not in the update.
    if (EVP_CipherFinal_ex(ctx.get(), o + len, &tail) != 1)
        throw AesPaddingError("AesTool: the padding is invalid (a wrong key, or damaged cipher text)");
    out.resize(static_cast<size_t>(len + tail));
    return out;
}

std::string_view Range(std::string_view array, int32_t offset, int32_t length) {
    // Both numbers are checked for sign and widened before the addition, so the sum cannot
    // overflow int32. A zero length at the very end is allowed and gives an empty view.
    if (offset < 0 || length < 0 || static_cast<size_t>(offset) + static_cast<size_t>(length) > array.size())
        throw Engine::Error("AesTool: the range [" + std::to_string(offset) + ", " + std::to_string(offset) + " + " +
                            std::to_string(length) + ") lies outside the " + std::to_string(array.size()) +
                            " bytes given");
    return array.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
}

}  // namespace

char AesTool::AESFillChar() { return CurrentSettings().fillChar; }

std::string AesTool::DefaultPassword() { return CurrentSettings().defaultPassword; }

// Replaces the whole record, so values from the file or environment no longer apply, and fills it,
// so that the first use does not read them.
void AesTool::Configure(char fillChar, std::string defaultPassword) {
    std::lock_guard lock(gSettingsMutex);
    gSettings = Settings{fillChar, std::move(defaultPassword)};
}

// Empties the record; the next use reads the file and environment again, and values given to
// Configure are lost.
void AesTool::ReloadSettings() {
    std::lock_guard lock(gSettingsMutex);
    gSettings.reset();
}

// Cuts or pads key text to AESKeyLength units. Five ASCII letters are followed by AESKeyLength - 5
// fill characters, and longer text loses its tail.
std::string AesTool::FmtPassword(std::string_view s) {
    // Counted in UTF-16 code units: a character beyond the basic plane counts twice, and a cut through
    // such a pair leaves a lone half, which UTF-8 cannot carry and so becomes a replacement character.
    std::string out;
    int units = 0;
    for (size_t i = 0; i < s.size() && units < AESKeyLength;) {
        char32_t cp = NextCodePoint(s, i);
        if (cp >= 0x10000) {
            // One unit is left and the character needs two. The replacement takes that last place,
            // so units ends exactly at AESKeyLength.
            if (units + 2 > AESKeyLength) {
                AppendUtf8(out, 0xFFFD);
                ++units;
                break;
            }
            units += 2;
        } else {
            ++units;
        }
        AppendUtf8(out, cp);
    }
    // units cannot exceed AESKeyLength here, so the count is never negative; it is zero for text
    // that was cut.
    out.append(static_cast<size_t>(AESKeyLength - units), AESFillChar());
    return out;
}

// Returns Base64 text, unlike the range overload below, which returns the raw cipher bytes.
std::string AesTool::Encrypt(std::string_view str, std::string_view key) { return ToBase64(Run(true, str, key)); }

std::string AesTool::Encrypt(std::string_view array, int32_t offset, int32_t length, std::string_view key) {
    return Run(true, Range(array, offset, length), key);
}

// The Base64 form is checked before the key, so malformed text throws AesFormatError even when the
// key is unusable too.
std::string AesTool::Decrypt(std::string_view str, std::string_view key) {
    return Run(false, FromBase64(str), key);
}

std::string AesTool::Decrypt(std::string_view array, int32_t offset, int32_t length, std::string_view key) {
    return Run(false, Range(array, offset, length), key);
}

std::string AesTool::ToBase64(std::string_view bytes) {
    // Four characters per started group of three bytes, plus one for the terminating zero
    // EVP_EncodeBlock writes. Five bytes need 8 + 1; the returned count of 8 leaves the zero out
    // and the resize drops it.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string AesTool::FromBase64(std::string_view text) {
    // EVP_DecodeBlock skips blanks and does not check the padding, so the form is checked here first.
    auto isAlpha = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    if (text.size() % 4 != 0) throw AesFormatError("AesTool: the cipher text is not Base64 (its length is not a multiple of 4)");
    size_t pad = 0;
    // At most two trailing "=" count as padding. Any further one falls within the loop below and
    // is refused as a bad character.
    if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    for (size_t i = 0; i < text.size() - pad; ++i)
        if (!isAlpha(text[i]))
            throw AesFormatError("AesTool: the cipher text is not Base64 (bad character at " + std::to_string(i) + ")");
    std::string out(text.size() / 4 * 3, '\0');
    if (!text.empty()) {
        int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        if (n < 0) throw AesFormatError("AesTool: the cipher text is not Base64");
    }
    // EVP_DecodeBlock counts padding as decoded zero bytes, so they are cut off here: "QUI="
    // decodes to three bytes, of which the two of "AB" remain.
    out.resize(out.size() - pad);
    return out;
}

}  // namespace Quarzel

namespace Quarzel {

// Registers the static functions for reflection. Encrypt and Decrypt each appear twice under one
// name, told apart by two or four parameters, and the casts select the overload. Configure,
// ReloadSettings and the Base64 helpers are not registered.
void AesTool::Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    using SV = std::string_view;
    r.Class<AesTool>("AesTool")
        .Base("Object")
        .StaticMethod("FmtPassword", &AesTool::FmtPassword)
        .StaticMethod("Encrypt", static_cast<std::string (*)(SV, SV)>(&AesTool::Encrypt))
        .StaticMethod("Encrypt", static_cast<std::string (*)(SV, int32_t, int32_t, SV)>(&AesTool::Encrypt))
        .StaticMethod("Decrypt", static_cast<std::string (*)(SV, SV)>(&AesTool::Decrypt))
        .StaticMethod("Decrypt", static_cast<std::string (*)(SV, int32_t, int32_t, SV)>(&AesTool::Decrypt))
        .StaticMethod("DefaultPassword", &AesTool::DefaultPassword);
    // Not among the generated bindings: scripts reach it through the reflection functions.
    b.Hide("AesTool");
}

}  // namespace Quarzel
