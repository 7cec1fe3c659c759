#pragma once
// Where the update's lists come from, and whether they are believed: the server configuration
// ("config.txt") and the version lists ("version.txt", "pversion.txt"), each fetched with a cache-busting
// query and, when an update key is configured, together with its signature ("name.sig"). A list is
// believed when its signature verifies, it has not expired, and its sequence number is no older than the
// newest accepted before for that list (kept in the preference store), so a correctly signed older list, a
// rollback to files with known faults, is refused like a forged one.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Routine.h"
#include "update/VersionFile.h"

namespace Engine {
class WebRequest;
}

namespace Quarzel {

class UpdateSource {
public:
    // A list as fetched: its text when ok, otherwise why not. reached: the server answered with a body
    // (it was the signature or the list itself that was refused).
    struct Fetched {
        std::string address;
        bool ok = false;
        bool reached = false;
        std::string text;
        std::string error;
        // The request being waited for (a list's, then its signature's): what a mirror has sent so far.
        std::shared_ptr<Engine::WebRequest> inflight;
    };

    // The address with "?r=" and the time now: every request has an address of its own.
    static std::string WithTime(const std::string& address);
    // A GET of url, sent; its body may hold at most maxBodyBytes (BodyLimits), past which it fails.
    static std::shared_ptr<Engine::WebRequest> Send(const std::string& url, uint64_t maxBodyBytes);
    static bool Failed(const Engine::WebRequest& request);

    // Fetches the configuration at out->address (after its signature when a key is configured), reporting
    // the request's progress every frame until it is done.
    static Engine::Routine FetchConfig(std::shared_ptr<Fetched> out, std::function<void(float)> progress);
    // Fetches the version list name at out->address; with a key configured its signature first (from
    // platformPath + name + ".sig", platformPath being the folder of the mirror asked, AppConst::AssetPath()
    // when empty), so a list that cannot be believed is never read; without one it says once per process
    // that the source is not authenticated.
    static Engine::Routine FetchList(std::string name, std::shared_ptr<Fetched> out,
                                     std::string platformPath = {});

    // Verifies a signed list (its signature file's text) with the update key, refuses an expired one and
    // one older than the newest accepted before; records a newer sequence number. False with why.
    static bool AcceptSignedList(const std::string& name, std::string_view body, std::string_view sigText,
                                 std::string& why);
    // Throws Engine::Error when the remote main list is empty or has an entry whose hash is not 32
    // lower-case hex digits or that has no size: such a list could never pass the check of a body.
    static void CheckRemoteList(const VersionFile::HashMap& hashes, const VersionFile::SizeMap& sizes);

private:
    // A finished request's body into out->text (reached), or its error into out->error; disposes of it.
    // A body past its cap is named with its Setting.xml attribute (limitName).
    static bool TakeBody(Engine::WebRequest& request, Fetched& out, const char* limitName);
    // With no update key: true (and the reason in out) when the game takes signed updates only.
    static bool RefusedUnsigned(Fetched& out);
    // Fetches the signature file at sigAddress into *signature, or sets out->error (and out->reached).
    static Engine::Routine FetchSignature(std::string sigAddress, std::shared_ptr<Fetched> out,
                                          std::shared_ptr<std::string> signature);
    // With out.text fetched: sets out.ok when the list is believed (signature checked with a key), else
    // out.error.
    static void Accept(const std::string& name, const std::string& signature, Fetched& out);
};

}  // namespace Quarzel
