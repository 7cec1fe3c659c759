/*
 * Turns loosely typed script values into numbers, pads and hashes text, reads and writes files,
 * finds, clones and destroys scene objects, and writes log lines. Bad conversions, failed file
 * access and null objects in the look-ups surface as a thrown Error, while the destroying calls
 * quietly ignore null. The private helpers carry the shared rules: Int and Long differ only in the
 * limits they give ToInt64, both paddings measure with CharCount, and both hashes end in Hex. The
 * time stamp in Log is the one thing kept between calls.
 */
#include "util/Util.h"

#include "engine/core/Files.h"

#include <openssl/evp.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "engine/bundle/AssetBundle.h"
#include "engine/core/Application.h"
#include "engine/core/Audio.h"
#include "engine/core/Files.h"
#include "engine/core/HostLimits.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/types/Template.h"

namespace Quarzel {
namespace fs = std::filesystem;
using Engine::Error;

namespace {

// Round half to even, as the platform's standard conversions do.
double RoundHalfEven(double v) { return std::nearbyint(v); }

// Whole numbers and text stay in 64-bit integers throughout; only a Number goes through double,
// which cannot hold each integer above 2^53. The what argument serves just to name the target type
// in the error text.
int64_t ToInt64(const Value& o, int64_t lo, int64_t hi, const char* what) {
    double d;
    switch (o.kind()) {
        case Engine::ValueKind::Nil: return 0;
        case Engine::ValueKind::Bool: return *o.TryGet<bool>() ? 1 : 0;
        case Engine::ValueKind::Integer: {
            int64_t i = *o.TryGet<int64_t>();
            if (i < lo || i > hi) throw Error(std::string("Value was either too large or too small for ") + what);
            return i;
        }
        case Engine::ValueKind::Number: d = *o.TryGet<double>(); break;
        case Engine::ValueKind::String: {
            const std::string& s = *o.TryGet<std::string>();
            // For text of nothing but blanks both searches give npos; t is then left empty and
            // fails the digit test below.
            size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
            std::string t = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
            // One leading sign is stepped over. A lone "-" leaves i equal to the length and is
            // refused, as are "1.5" and "1e3", whose other characters are not digits.
            size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
            if (i >= t.size() || t.find_first_not_of("0123456789", i) != std::string::npos)
                throw Error("Input string '" + s + "' was not in a correct format");
            // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE
            // would make a good number look out of range.
            errno = 0;
            long long v = std::strtoll(t.c_str(), nullptr, 10);
            if (errno == ERANGE || v < lo || v > hi)
                throw Error(std::string("Value was either too large or too small for ") + what);
            return v;
        }
        default: throw Error(std::string("cannot convert a ") + Engine::ValueKindName(o.kind()) + " to " + what);
    }
    // NaN compares false with both limits, so it has to be stopped here, ahead of the cast to an
    // integer.
    if (!std::isfinite(d)) throw Error(std::string("Value was either too large or too small for ") + what);
    // Rounding comes before the range test. For an Int32, 2147483647.4 becomes 2147483647 and
    // passes, while 2147483647.5 becomes 2147483648 and throws.
    double r = RoundHalfEven(d);
    if (r < static_cast<double>(lo) || r > static_cast<double>(hi))
        throw Error(std::string("Value was either too large or too small for ") + what);
    return static_cast<int64_t>(r);
}

std::string Hex(const unsigned char* digest, unsigned len) {
    static const char* digits = "0123456789abcdef";
    std::string out(len * 2, '0');
    for (unsigned i = 0; i < len; ++i) {
        // High four bits first, so the byte 0xA7 is written as "a7".
        out[2 * i] = digits[digest[i] >> 4];
        out[2 * i + 1] = digits[digest[i] & 15];
    }
    return out;
}

// Number of characters (code points) in UTF-8 text, as the padding counts them.
size_t CharCount(const std::string& s) {
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and add nothing; the two bytes C3 A9 of "é" count
    // as one character.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Takes the lead byte and the continuation bytes after it, so a multi-byte padding character is
// repeated whole rather than cut.
std::string FirstChar(const std::string& pa) {
    if (pa.empty()) throw Error("Index was outside the bounds of the array: the padding text is empty");
    size_t len = 1;
    while (len < pa.size() && (static_cast<unsigned char>(pa[len]) & 0xC0) == 0x80) ++len;
    return pa.substr(0, len);
}

// Stands in front of a dereference of go: callers may use the object once this has returned.
Ref<Transform> Required(const Ref<GameObject>& go) {
    if (!go) throw Error("Object reference not set to an instance of an object");
    return go->transform();
}

}  // namespace

// The limits passed in already hold the result to 32 bits, so the narrowing cast loses nothing.
int32_t Util::Int(const Value& o) {
    return static_cast<int32_t>(
        ToInt64(o, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), "an Int32"));
}

int64_t Util::Long(const Value& o) {
    return ToInt64(o, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), "an Int64");
}

float Util::Float(const Value& o) {
    double d = 0;
    switch (o.kind()) {
        case Engine::ValueKind::Nil: d = 0; break;
        case Engine::ValueKind::Bool: d = *o.TryGet<bool>() ? 1 : 0; break;
        case Engine::ValueKind::Integer: d = static_cast<double>(*o.TryGet<int64_t>()); break;
        case Engine::ValueKind::Number: d = *o.TryGet<double>(); break;
        case Engine::ValueKind::String: {
            const std::string& s = *o.TryGet<std::string>();
            char* end = nullptr;
            d = std::strtod(s.c_str(), &end);
            // strtod stops at the first character it cannot use. What follows may only be spaces
            // or tabs: "1.5 " passes, "1.5x" throws.
            if (s.empty() || (end && *end && std::string_view(end).find_first_not_of(" \t") != std::string_view::npos))
                throw Error("Input string '" + s + "' was not in a correct format");
            break;
        }
        default: throw Error(std::string("cannot convert a ") + Engine::ValueKindName(o.kind()) + " to a Single");
    }
    // Through float first, as the conversion narrows before the rounding widens it again.
    double widened = static_cast<double>(static_cast<float>(d));
    // Ties go to the even hundredth: 0.125 gives 12.5, then 12, so 0.12; 0.375 gives 37.5, then
    // 38, so 0.38.
    return static_cast<float>(RoundHalfEven(widened * 100.0) / 100.0);
}

int32_t Util::RandomInt(int32_t min, int32_t max) { return Engine::Random::Range(min, max); }
float Util::Random(float min, float max) { return Engine::Random::Range(min, max); }

// Only the last underscore counts: "a_b_12" gives "12", and "a_" gives an empty text.
std::string Util::Uid(const std::string& uid) {
    size_t at = uid.rfind('_');
    return at == std::string::npos ? uid : uid.substr(at + 1);
}

std::string Util::PadLeft(const std::string& s, const std::string& pa, int32_t le) {
    // Taken before the length test, so an empty pa throws even when s needs no padding.
    std::string c = FirstChar(pa);
    size_t n = CharCount(s);
    // le is tested for 0 or less first, since a negative value cast to size_t would become a huge
    // width.
    if (le <= 0 || n >= static_cast<size_t>(le)) return s;
    // The limit is on bytes, not characters, and is applied before anything is built. Padding "7"
    // to 3 with "0" asks for 2 * 1 + 1 = 3 bytes; with a two-byte character it would be 5.
    Engine::HostLimits::RequireScriptSized(static_cast<uint64_t>(le - n) * c.size() + s.size(), "PadLeft");
    std::string out;
    for (size_t i = n; i < static_cast<size_t>(le); ++i) out += c;
    return out + s;
}

std::string Util::PadRight(const std::string& s, const std::string& pa, int32_t le) {
    std::string c = FirstChar(pa);
    size_t n = CharCount(s);
    if (le <= 0 || n >= static_cast<size_t>(le)) return s;
    // Same byte count as in PadLeft; only the side on which the padding is added differs.
    Engine::HostLimits::RequireScriptSized(static_cast<uint64_t>(le - n) * c.size() + s.size(), "PadRight");
    std::string out = s;
    for (size_t i = n; i < static_cast<size_t>(le); ++i) out += c;
    return out;
}

int64_t Util::GetTime() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

float Util::Distance(Engine::Vector3 start, Engine::Vector3 end) { return Engine::Vector3::Distance(start, end); }

std::string Util::md5(const std::string& source) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(source.data(), source.size(), digest, &len, EVP_md5(), nullptr);
    return Hex(digest, len);
}

std::string Util::md5file(const std::string& file) {
    // A std::string can hold a NUL, but a path given to the operating system ends at the first
    // one, so a different file could be opened than the one named.
    Engine::Files::RequireNoNul(file, "md5file: the path");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error("md5file() fail, error:Could not find file '" + file + "': " + std::strerror(errno));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    char buf[65536];
    // Reads in blocks, so memory use does not grow with the file. A file of 100000 bytes comes as
    // 65536 and then 34464; that short last read ends the loop, yet its bytes still count through
    // gcount.
    while (in) {
        in.read(buf, sizeof buf);
        if (in.gcount() > 0) EVP_DigestUpdate(ctx, buf, static_cast<size_t>(in.gcount()));
    }
    // Reaching the end sets eofbit and failbit, so only badbit tells a real read error. It is
    // noted here and thrown after the context is freed, which keeps the failing path from leaking
    // it.
    bool bad = in.bad();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx, digest, &len);
    EVP_MD_CTX_free(ctx);
    in.close();
    if (bad) throw Error("md5file() fail, error:Could not read file '" + file + "'");
    return Hex(digest, len);
}

int64_t Util::filesize(const std::string& file) {
    Engine::Files::RequireNoNul(file, "filesize: the path");
    std::error_code ec;
    // The error_code form reports failure through ec instead of throwing the library's own
    // exception, so callers see an Error.
    auto size = fs::file_size(file, ec);
    if (ec) throw Error("Could not find file '" + file + "': " + ec.message());
    return static_cast<int64_t>(size);
}

std::string Util::GetFileText(const std::string& path) {
    Engine::Files::RequireNoNul(path, "GetFileText: the path");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("Could not find file '" + path + "'");
    std::ostringstream ss;
    // An empty file inserts no characters and sets failbit on ss; str() still returns the empty
    // text, so that is no error.
    ss << in.rdbuf();
    std::string text = ss.str();
    // Drops a UTF-8 byte order mark, which would otherwise be the first character of the text. The
    // result can therefore be 3 bytes shorter than filesize reports.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return text;
}

void Util::CreateFolder(const std::string& path) {
    Engine::Files::RequireNoNul(path, "CreateFolder: the path");
    std::error_code ec;
    if (fs::is_directory(path, ec)) return;
    // Creates missing parents too, and replaces whatever the directory test left in ec. A plain
    // file already at this path ends in the error below.
    fs::create_directories(path, ec);
    if (ec) throw Error("Could not create folder '" + path + "': " + ec.message());
}

bool Util::NetAvailable() {
    return Engine::Application::internetReachability() != Engine::NetworkReachability::NotReachable;
}

bool Util::IsWifi() {
    return Engine::Application::internetReachability() == Engine::NetworkReachability::ReachableViaLocalAreaNetwork;
}

// A null go throws, but a subnode that is not found gives a null Ref, which the caller must test.
Ref<GameObject> Util::Child(const Ref<GameObject>& go, const std::string& subnode) {
    auto t = Required(go)->Find(subnode);
    return t ? t->gameObject() : Ref<GameObject>();
}

Ref<GameObject> Util::Child(const Ref<Transform>& go, const std::string& subnode) {
    if (!go) throw Error("Object reference not set to an instance of an object");
    return Child(go->gameObject(), subnode);
}

Ref<GameObject> Util::Peer(const Ref<GameObject>& go, const std::string& subnode) {
    // The search starts at the parent, so subnode is looked up below it, not below go. An object
    // at the root has no peers to search and throws.
    auto parent = Required(go)->parent();
    if (!parent) throw Error("Object reference not set to an instance of an object: '" + go->name() + "' has no parent");
    auto t = parent->Find(subnode);
    return t ? t->gameObject() : Ref<GameObject>();
}

Ref<GameObject> Util::Peer(const Ref<Transform>& go, const std::string& subnode) {
    if (!go) throw Error("Object reference not set to an instance of an object");
    return Peer(go->gameObject(), subnode);
}

Ref<GameObject> Util::FindGameObject(const std::string& name) { return GameObject::Find(name); }

Ref<GameObject> Util::AddChild(const Ref<Transform>& parent, const Ref<GameObject>& prefab) {
    if (!prefab) throw Error("Object reference not set to an instance of an object: the template is null");
    auto clone = GameObject::Instantiate(prefab);
    auto t = clone->transform();
    t->SetParent(parent, true);
    // Local values are relative to the parent, so they are set after SetParent. Rotation is not
    // copied here.
    t->SetLocalScale(prefab->transform()->localScale());
    t->SetLocalPosition(prefab->transform()->localPosition());
    return clone;
}

Ref<GameObject> Util::AddChild(const Ref<Transform>& parent, const Engine::ObjectTemplate& prefab) {
    // A template made from a document already takes its own local placement under the parent.
    return prefab.Instantiate(parent);
}

Ref<GameObject> Util::Instance(const Ref<GameObject>& obj) {
    if (!obj) throw Error("Object reference not set to an instance of an object");
    return GameObject::Instantiate(obj);
}

void Util::ClearChild(const Ref<Transform>& go) {
    if (!go) return;
    // All children are checked before the first is destroyed, so an exception from the check
    // leaves the whole list in place.
    for (int i = 0; i < go->childCount(); ++i)
        Engine::Object::CheckScriptMayDestroy(go->GetChild(i)->gameObject().Shared());
    for (int i = go->childCount() - 1; i >= 0; --i) Engine::Object::Destroy(go->GetChild(i)->gameObject().Shared());
}

void Util::DestroyAllChild(const Ref<GameObject>& obj) {
    if (!obj) return;
    auto t = obj->transform();
    int count = t->childCount();
    for (int i = 0; i < count; ++i) Engine::Object::CheckScriptMayDestroy(t->GetChild(i)->gameObject().Shared());
    // Counting upwards relies on Destroy being deferred. If children left the list at once,
    // removing index 0 would move the next child into its place and the loop would skip it.
    for (int i = 0; i < count; ++i) Engine::Object::Destroy(t->GetChild(i)->gameObject().Shared());
}

void Util::DestroyDelay(const Ref<GameObject>& obj, float time) {
    if (!obj) return;
    // The check runs now, at the call, not when the delay has passed.
    Engine::Object::CheckScriptMayDestroy(obj.Shared());
    Engine::Object::Destroy(obj.Shared(), time);
}

Ref<Component> Util::AddAudioListener(const Ref<GameObject>& go) {
    // Called for its null check alone; the transform it returns is not needed.
    Required(go);
    return go->AddComponent<Engine::AudioListener>();
}

Ref<Component> Util::AddAudioSource(const Ref<GameObject>& go) {
    Required(go);
    return go->AddComponent<Engine::AudioSource>();
}

void Util::Log(const std::string& str) {
    // The stamp changes once a second; formatting it (time zone look-up included) costs more than the
    // rest of a log line, and bundle loads log on every call.
    thread_local std::time_t stampedAt = -1;
    // Belongs with stampedAt: the text is valid for that second only, so both must change
    // together. The format fills 19 characters and a terminator.
    thread_local char stamp[32];
    // The stable log keeps the line's shape with a fixed stamp: the console's header has the game time.
    const bool stable = Engine::Log::Stable();
    std::time_t now = stable ? 0 : std::time(nullptr);
    if (stable) {
        std::strcpy(stamp, "01/01/2000 00:00:00");
        // Forces a fresh stamp on the first call after stable mode ends, since no real second
        // equals -1.
        stampedAt = -1;
    } else if (now != stampedAt) {
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "%m/%d/%Y %H:%M:%S", &local);
        stampedAt = now;
    }
    std::string line;
    line.reserve(std::strlen(stamp) + 2 + str.size());
    line.append(stamp).append(": ").append(str);
    Engine::Log::Info(line);
}

void Util::LogWarning(const std::string& str) { Engine::Log::Warning(str); }
void Util::LogError(const std::string& str) { Engine::Log::Error(str); }

void Util::LogFile(const std::string& str) {
    std::string path = Engine::Application::persistentDataPath() + "/log.txt";
    // A first call finds no file yet: it is created, as the writer would.
    std::error_code ec;
    // A missing file counts as size 0 and leaves ec clear; a failed look-up leaves it set and
    // throws.
    auto size = fs::exists(path, ec) ? fs::file_size(path, ec) : 0;
    if (ec) throw Error("LogFile: cannot read the size of '" + path + "': " + ec.message());
    // The size is tested before the write: at 2097151 bytes the line is still appended, so the
    // file can pass the limit by one entry, and at 2097152 the old content is dropped.
    std::ofstream out(path, size < static_cast<uintmax_t>(LogFileLimit) ? std::ios::binary | std::ios::app
                                                                           : std::ios::binary | std::ios::trunc);
    if (!out) throw Error("LogFile: cannot open '" + path + "': " + std::strerror(errno));
    out << str << '\n';
    // Closing flushes the buffered text, so a full disk may show only now; the stream is tested
    // after it for that reason.
    out.close();
    if (!out) throw Error("LogFile: cannot write '" + path + "'");
}

}  // namespace Quarzel
