#pragma once
// The server configuration: one process-wide store of text settings keyed by text, filled from the
// key=value lines of "config.txt" and by scripts. Values are only ever added or replaced, never removed.
// Main thread only; not locked.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {
class LuaBindings;
}

namespace Quarzel {

class GameConfig {
public:
    // Applies the line rules to every piece of the text between line feeds, in order.
    static void Set(std::string_view _line);
    // Applies the line rules to every element, in order (an element is not split further).
    static void Set(const std::vector<std::string>& _line);

    static void Add(const std::string& _key, const std::string& _value);
    // Shortest text that reads back as the same double: "1.5", "1E+20", "NaN", "Infinity".
    static void Add(const std::string& _key, double _value);
    // "True" or "False".
    static void Add(const std::string& _key, bool _value);
    // Keeps a string literal from choosing the bool overload.
    static void Add(const std::string& _key, const char* _value) { Add(_key, std::string(_value)); }

    // The stored value; empty when the key is absent.
    static std::string Get(const std::string& _key);
    // A decimal integer with optional white space and sign; 0 when it does not parse or does not fit.
    static int32_t GetInt(const std::string& _key);
    // A decimal number (thousands separators ",", point ".", exponent allowed); 0 when it does not parse.
    static float GetFloat(const std::string& _key);
    // False for empty, "false", "no", "null" and "nil" in any letter case; true for any other text.
    static bool GetBool(const std::string& _key);

    // The store itself; keys compare byte for byte.
    static std::map<std::string, std::string>& configs();

    // One line of the server configuration: trimmed, every blank removed, split at "="; the first two parts
    // become key and value. Lines without "=" are ignored.
    static void ApplyLine(std::string_view line);

    // The scripts' GameConfig: a static class of the Lua side (it has no objects to register).
    static void Bind(Engine::LuaBindings& b);
};

}  // namespace Quarzel
