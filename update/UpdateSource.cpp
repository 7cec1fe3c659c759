#include "update/UpdateSource.h"

#include <chrono>

#include "base/AppConst.h"
#include "engine/core/Object.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Runtime.h"
#include "engine/net/WebRequest.h"
#include "update/BodyLimits.h"
#include "update/Mirrors.h"
#include "update/ReleaseControl.h"
#include "update/UpdateSignature.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::NextFrame;
using Engine::WebRequest;

namespace {

// The preference-store key prefix of the highest sequence number accepted for each signed list.
const std::string kSequenceKeyPrefix = "UpdateSequence.";

}  // namespace

std::string UpdateSource::WithTime(const std::string& address) {
    return address + "?r=" + std::to_string(Util::GetTime());
}

bool UpdateSource::Failed(const WebRequest& request) {
    return request.isNetworkError() || request.isHttpError();
}

std::shared_ptr<WebRequest> UpdateSource::Send(const std::string& url, uint64_t maxBodyBytes) {
    auto request = WebRequest::Get(url);
    request->SetMaxBodyBytes(maxBodyBytes);
    request->Send();
    return request;
}

bool UpdateSource::RefusedUnsigned(Fetched& out) {
    if (!AppConst::RequireSigned) return false;
    out.error = "refused: this game takes signed updates only (Setting.xml requiresigned) and has no update key";
    return true;
}

bool UpdateSource::TakeBody(WebRequest& request, Fetched& out, const char* limitName) {
    out.reached = !Failed(request);
    if (out.reached)
        out.text = request.text();
    else
        out.error =
            request.error() + (request.bodyTooLarge() ? std::string(" (Setting.xml ") + limitName + ")" : "");
    request.Dispose();
    return out.reached;
}

Engine::Routine UpdateSource::FetchConfig(std::shared_ptr<Fetched> out, std::function<void(float)> progress) {
    progress(0);
    // The configuration names the resource server: with a key it must be signed as the lists are. The
    // signature comes first, so a configuration that cannot be believed is never read.
    auto signature = std::make_shared<std::string>();
    if (!AppConst::UpdateKey.empty()) {
        co_await FetchSignature(WithTime(AppConst::ConfigPath() + UpdateSignature::SUFFIX), out, signature);
        if (!out->error.empty()) co_return;
    }
    const auto sent = std::chrono::steady_clock::now();
    auto request = Send(out->address, BodyLimits::configBytes);
    for (;;) {
        progress(request->downloadProgress());
        if (request->isDone()) break;
        co_await NextFrame{};
    }
    if (!TakeBody(*request, *out, "configlimit")) co_return;
    // How long an answer takes on this network: how long a mirror's silence is given. An answer is seen a
    // frame after it came at the soonest; that frame is not the server's.
    const double frame =
        Engine::Runtime::TryCurrent() ? Engine::Runtime::TryCurrent()->time().unscaledDeltaTime : 0;
    Mirrors::NoteAnswer(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count() -
                        frame);
    Accept("config.txt", *signature, *out);
}

Engine::Routine UpdateSource::FetchList(std::string name, std::shared_ptr<Fetched> out,
                                        std::string platformPath) {
    auto signature = std::make_shared<std::string>();
    if (AppConst::UpdateKey.empty()) {
        // Under release control the snapshot vouches for the lists.
        static bool told = ReleaseControl::Active();
        if (!told) Util::Log("The update source is not authenticated: no update key is configured");
        told = true;
    } else {
        // Without a valid signature the list counts as not fetched: none of its files is ever requested.
        // Fetched first: a list whose signature is missing is never read.
        if (platformPath.empty()) platformPath = AppConst::AssetPath();
        co_await FetchSignature(WithTime(platformPath + name + UpdateSignature::SUFFIX), out, signature);
        if (!out->error.empty()) co_return;
    }
    auto request = Send(out->address, BodyLimits::listBytes);
    out->inflight = request;
    co_await request;
    out->inflight.reset();
    if (!TakeBody(*request, *out, "listlimit")) co_return;
    Accept(name, *signature, *out);
}

Engine::Routine UpdateSource::FetchSignature(std::string sigAddress, std::shared_ptr<Fetched> out,
                                             std::shared_ptr<std::string> signature) {
    auto sig = Send(sigAddress, BodyLimits::signatureBytes);
    out->inflight = sig;
    co_await sig;
    out->inflight.reset();
    if (Failed(*sig)) {
        // A server that answered (with an error status) was reached; one that could not be reached was not.
        out->reached = !sig->isNetworkError() || sig->responseCode() != 0;
        out->error = "cannot fetch its signature " + sigAddress + ": " + sig->error() +
                     (sig->bodyTooLarge() ? " (Setting.xml signaturelimit)" : "");
    } else {
        *signature = sig->text();
    }
    sig->Dispose();
}

void UpdateSource::Accept(const std::string& name, const std::string& signature, Fetched& out) {
    if (AppConst::UpdateKey.empty()) {
        out.ok = !RefusedUnsigned(out);
        return;
    }
    if (std::string why; !AcceptSignedList(name, out.text, signature, why)) {
        out.error = "refused: " + why;
        return;
    }
    out.ok = true;
}

bool UpdateSource::AcceptSignedList(const std::string& name, std::string_view body, std::string_view sigText,
                                    std::string& why) {
    UpdateSignature::Freshness fresh;
    if (!UpdateSignature::VerifyList(body, sigText, AppConst::UpdateKey, fresh, why)) return false;
    const int64_t now = static_cast<int64_t>(Util::GetTime() / 1000);
    if (fresh.expires && now > *fresh.expires) {
        why = "the signed " + name + " expired at " + std::to_string(*fresh.expires) +
              " (seconds since 1970, UTC); the server must publish a fresh one";
        return false;
    }
    // The highest sequence number accepted so far, kept in the preference store: a correctly signed older
    // list (a rollback to files with known faults) is refused.
    const std::string key = kSequenceKeyPrefix + name;
    uint64_t highest = 0;
    try {
        highest = std::stoull(Engine::PlayerPrefs::GetString(key, "0"));
    } catch (const std::exception&) {
    }
    if (fresh.sequence < highest) {
        why = "rollback refused: the signed " + name + " has sequence number " +
              std::to_string(fresh.sequence) + ", older than " + std::to_string(highest) + " accepted before";
        return false;
    }
    if (fresh.sequence > highest) {
        Engine::PlayerPrefs::SetString(key, std::to_string(fresh.sequence));
        Engine::PlayerPrefs::Save();
    }
    return true;
}

void UpdateSource::CheckRemoteList(const VersionFile::HashMap& hashes, const VersionFile::SizeMap& sizes) {
    if (hashes.empty()) throw Engine::Error("it lists no files");
    for (const auto& [name, hash] : hashes) {
        const bool hex =
            hash.size() == 32 && hash.find_first_not_of("0123456789abcdef") == std::string_view::npos;
        if (!hex)
            throw Engine::Error("the hash '" + std::string(hash.substr(0, 64)) + "' of '" +
                                std::string(name) + "' is not 32 lower-case hex digits");
        if (!sizes.Find(name)) throw Engine::Error("'" + std::string(name) + "' has no size");
    }
}

}  // namespace Quarzel
