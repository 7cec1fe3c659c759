/*
 * Settles which release the device runs by narrowing down in steps: the trusted root, its
 * successors, the channel's signed snapshot, the first release that fits, and last the
 * configuration that release names. Check drives the steps and stops at the first one that decides
 * the outcome. The outcome goes both into the object and into one decision shared by the whole
 * process, which Current, Chosen and ServedList read, so they answer for the latest Check. The
 * accepted root and the highest sequence number are stored on disk, and the next run starts from
 * them.
 */
#include "update/ReleaseControl.h"

#include <algorithm>

#include "base/AppConst.h"
#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Object.h"
#include "engine/net/WebRequest.h"
#include "update/BodyLimits.h"
#include "update/ReleaseState.h"
#include "update/ReleaseTrial.h"
#include "update/UpdateSource.h"
#include "util/Util.h"

#ifndef QZ_HOST_VERSION
#define QZ_HOST_VERSION "0.0.0"
#endif

namespace Quarzel {

namespace {

// Successor roots taken in one check at most: a server cannot keep a device fetching for ever.
constexpr int kMostRootSteps = 8;

struct Decision {
    ReleaseControl::Plan plan = ReleaseControl::Plan::Off;
    std::optional<Snapshot::Release> release;
};

// The one decision of the process, Off until the first Check. Check replaces it at its start, so a
// pointer into its release does not outlast the next Check.
Decision& Now() {
    static Decision c;
    return c;
}

}  // namespace

// The configuration is applied only once the snapshot vouches for it: until then only its resource
// server is read, to ask for the snapshot.
std::string ReleaseControl::ResourceServer(const std::string& text) {
    std::string found;
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        start = nl + 1;
        std::string compact;
        // Blanks, tabs and carriage returns are dropped from the whole line, so
        // 'URL_RESOURCES_SERVER = a' matches, and so does a file with Windows line ends.
        for (char c : line)
            if (c != ' ' && c != '\t' && c != '\r') compact += c;
        const size_t eq = compact.find('=');
        if (eq == std::string::npos || compact.substr(0, eq) != "URL_RESOURCES_SERVER") continue;
        // The value ends at a second '=': 'URL_RESOURCES_SERVER=a=b' gives 'a'. A later matching
        // line overwrites an earlier one.
        const size_t end = compact.find('=', eq + 1);
        found = compact.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
    }
    return found;
}

const char* ReleaseControl::HostVersion() {
    return QZ_HOST_VERSION;
}

std::string ReleaseControl::ShippedRootPath() {
    return Engine::Application::streamingAssetsPath() + "/root.txt";
}

// Only the presence of the file counts. One that is there but does not parse still turns release
// control on, and Check then refuses and keeps the present set.
bool ReleaseControl::Active() {
    return Engine::Files::Exists(ShippedRootPath());
}

ReleaseControl::Plan ReleaseControl::Current() {
    return Now().plan;
}

// Null unless the latest Check ended in Install. Copy what is needed before another Check starts,
// since that clears the release pointed to.
const Snapshot::Release* ReleaseControl::Chosen() {
    return Now().release ? &*Now().release : nullptr;
}

std::optional<ReleaseControl::Served> ReleaseControl::ServedList(const std::string& name) {
    const auto& c = Now();
    if (c.plan != Plan::Install || !c.release) return std::nullopt;
    // Any name other than PatchName is answered with the version list. For release 12 and a file
    // path of 'list.txt' the served path is 'releases/12/list.txt'.
    const auto& file = name == AppConst::PatchName ? c.release->patch : c.release->version;
    if (!file) return std::nullopt;
    return Served{"releases/" + std::to_string(c.release->id) + "/" + file->path, file->md5, file->size};
}

// The accepted root counts only while its version is above the shipped one: stored 4 or 5 against
// shipped 5 gives the shipped root. A stored root that does not parse is logged and passed over,
// but a bad shipped one throws, as nothing is left to fall back on.
TrustRoot ReleaseControl::TrustedRoot() {
    auto shippedText = Engine::Files::Read(ShippedRootPath());
    if (!shippedText) throw Engine::Error("the shipped root of trust " + ShippedRootPath() + " cannot be read");
    TrustRoot shipped = TrustRoot::Parse(*shippedText, "the shipped root of trust");
    const std::string stored = ReleaseState::Folder() + "root.txt";
    if (auto text = Engine::Files::Read(stored)) {
        try {
            TrustRoot root = TrustRoot::Parse(*text, stored);
            if (root.version > shipped.version) return root;
        } catch (const std::exception& e) {
            Util::LogError(std::string("Ignoring the accepted root of trust: ") + e.what());
        }
    }
    return shipped;
}

// Takes url and out by value, so both live in the routine's own frame while it is suspended. It
// fills fields in without clearing the others, so each call needs a fresh Got.
Engine::Routine ReleaseControl::Fetch(std::string url, size_t cap, std::shared_ptr<Got> out) {
    // The cap reaches the transfer: nothing past it is kept in memory (0 would mean none).
    auto request = UpdateSource::Send(url, std::max<uint64_t>(cap, 1));
    co_await request;
    out->status = request->responseCode();
    if (request->bodyTooLarge()) {
        out->reached = true;
        out->error = "over its cap (at most " + std::to_string(cap) + " bytes)";
    } else if (UpdateSource::Failed(*request)) {
        // An HTTP error status is still an answer. Other failures leave reached false, which the
        // callers turn into Unreachable and another try.
        out->reached = request->isHttpError();
        out->error = request->error();
    } else {
        out->reached = true;
        out->ok = true;
        out->text = request->text();
    }
    request->Dispose();
}

// Sets only this object's plan; Check copies it into the shared decision afterwards. mConfig is
// left alone and so stays the configuration kept with the present set.
void ReleaseControl::Refuse(const std::string& why) {
    mPlan = Plan::Keep;
    mReason = why;
    Util::LogError("Release control: " + why + "; keeping the set this device has");
}

void ReleaseControl::Unreachable(const std::string& why) {
    mPlan = Plan::Unreachable;
    mReason = why;
    Util::Log("Release control: " + why + "; asking again in 3 s");
}

// Climbs one version at a time, each successor admitted by the root before it: from version 3 it
// asks for 'roots/4.txt', then 'roots/5.txt', until a 404. root is the caller's variable and must
// outlive the routine, which holds because Check awaits it. When the steps run out, the next Check
// goes on from the stored root.
Engine::Routine ReleaseControl::TakeRoots(std::string platformPath, TrustRoot& root) {
    const auto self = shared_from_this();
    for (int step = 0; step < kMostRootSteps; ++step) {
        const std::string url = platformPath + "roots/" + std::to_string(root.version + 1) + ".txt";
        auto got = std::make_shared<Got>();
        co_await Fetch(url, TrustRoot::kMaxBytes, got);
        if (!got->ok) {
            if (got->status == 404) co_return;  // no successor: the current root stands
            if (!got->reached) {
                Unreachable("the root of trust's successor " + url + " cannot be fetched (" + got->error + ")");
                co_return;
            }
            Util::LogError("Release control: refused the root of trust " + url + ": " + got->error);
            co_return;
        }
        try {
            TrustRoot next = TrustRoot::Parse(got->text, "root version " + std::to_string(root.version + 1));
            std::string why;
            if (!root.Admits(next, why)) throw Engine::Error(why);
            Engine::Files::MakeDirectories(ReleaseState::Folder());
            Engine::Files::WriteAtomic(ReleaseState::Folder() + "root.txt", got->text);
            ReleaseState state = ReleaseState::Load();
            state.root = next.version;
            // New keys: what the old ones signed no longer binds, a fast-forwarded sequence included.
            state.floor = 0;
            state.Save();
            Util::Log("Release control: the root of trust rotated to version " + std::to_string(next.version) + " (" +
                      std::to_string(next.threshold) + " of " + std::to_string(next.keys.size()) + " keys)");
            root = std::move(next);
        } catch (const std::exception& e) {
            Util::LogError("Release control: refused the root of trust " + url + ": " + e.what());
            co_return;
        }
    }
}

Engine::Routine ReleaseControl::Check(std::string configText) {
    const auto self = shared_from_this();
    // Cleared first so that no release of an earlier flow stays visible, then preset to
    // Unreachable: the returns below that do not write the shared plan leave exactly that behind.
    Now() = {};
    Now().plan = Plan::Unreachable;
    ReleaseState state = ReleaseState::Load();
    // Loaded up front because every outcome but Install hands out this kept configuration. It is
    // empty when none is stored.
    mConfig = Engine::Files::Read(ReleaseState::Folder() + "config.txt").value_or(std::string());
    TrustRoot root;
    try {
        root = TrustedRoot();
    } catch (const std::exception& e) {
        Refuse(e.what());
        Now().plan = mPlan;
        co_return;
    }
    const std::string server = ResourceServer(configText);
    const std::string platformPath = server + AppConst::OS + "/";
    co_await TakeRoots(platformPath, root);
    // mPlan begins as Unreachable, so the plan alone proves nothing; a reason that is not empty
    // shows that TakeRoots set it.
    if (mPlan == Plan::Unreachable && !mReason.empty()) co_return;
    // Read again because TakeRoots saves a copy of its own, with the new root version and a floor
    // of 0. Going on with the older copy would write the old values back at the next Save.
    state = ReleaseState::Load();

    std::string channel = state.Channel();
    auto got = std::make_shared<Got>();
    std::string url = UpdateSource::WithTime(platformPath + "snapshot/" + channel + ".txt");
    Util::Log("Release control: " + url);
    co_await Fetch(url, Snapshot::kMaxBytes, got);
    if (!got->ok && got->status == 404 && channel != "stable") {
        Util::Log("Release control: the channel " + channel + " has no snapshot; following stable");
        channel = "stable";
        got = std::make_shared<Got>();
        url = UpdateSource::WithTime(platformPath + "snapshot/stable.txt");
        co_await Fetch(url, Snapshot::kMaxBytes, got);
    }
    if (!got->ok && !got->reached) {
        Unreachable("the snapshot " + url + " cannot be fetched (" + got->error + ")");
        co_return;
    }
    if (!got->ok) {
        // A 5xx answer is asked again like a lost connection. Other answers, such as a 404 for
        // stable, keep the present set.
        if (got->status >= 500)
            Unreachable("the snapshot " + url + " cannot be fetched (" + got->error + ")");
        else
            Refuse("refused the snapshot " + url + ": " + got->error);
        Now().plan = mPlan;
        co_return;
    }
    Snapshot snapshot;
    try {
        // The signatures are checked on the split text before Parse reads the body, so text
        // without enough of them is refused unparsed.
        const SignedText doc = SignedText::Split(got->text, Snapshot::kMaxBytes, "the snapshot");
        if (std::string why; !root.Trusts(doc, "the snapshot", why)) throw Engine::Error(why);
        snapshot = Snapshot::Parse(doc.body, "the snapshot");
        if (snapshot.platform != AppConst::OS)
            throw Engine::Error("the snapshot is for the platform '" + snapshot.platform + "', not " + AppConst::OS);
        if (snapshot.appId != AppConst::AppID || snapshot.appVersion != AppConst::AppVersion)
            throw Engine::Error("the snapshot is for the app " + snapshot.appId + " " + snapshot.appVersion +
                                ", not " + AppConst::AppID + " " + AppConst::AppVersion);
        if (snapshot.channel != channel)
            throw Engine::Error("the snapshot is for the channel " + snapshot.channel + ", not " + channel);
        const int64_t now = static_cast<int64_t>(Util::GetTime() / 1000);
        if (now > snapshot.expires)
            throw Engine::Error("the snapshot expired at " + std::to_string(snapshot.expires) +
                                " (seconds since 1970, UTC): the studio must publish a fresh one");
        // An equal sequence passes, so the same snapshot can be taken at each launch: with a floor
        // of 7, 7 is accepted and 6 refused.
        if (snapshot.sequence < state.floor)
            throw Engine::Error("rollback refused: the snapshot has sequence number " + std::to_string(snapshot.sequence) +
                                ", older than " + std::to_string(state.floor) + " accepted before");
    } catch (const std::exception& e) {
        Refuse(std::string("refused the snapshot: ") + e.what());
        Now().plan = mPlan;
        co_return;
    }
    // Raised only after the checks above, so a refused snapshot cannot lift the floor and shut out
    // good ones. It comes before the plan is chosen, so a snapshot that reverts or offers nothing
    // still bars older ones.
    if (snapshot.sequence > state.floor) {
        state.floor = snapshot.sequence;
        state.Save();
    }
    if (snapshot.revertToShipped) {
        mPlan = Plan::Revert;
        mReason = "the snapshot " + std::to_string(snapshot.sequence) + " reverts to the shipped files";
        Util::Log("Release control: " + mReason);
        Now().plan = mPlan;
        co_return;
    }

    // The first release this device may have, newest first.
    const std::string device = ReleaseState::DeviceId();
    const Snapshot::Release* chosen = nullptr;
    std::string notes;
    // The order of the tests matters: a release that failed here is passed over even if installed,
    // while an installed one stays eligible when its share no longer includes this device. The
    // first release left without an objection ends the search.
    for (const Snapshot::Release& r : snapshot.releases) {
        const std::string id = std::to_string(r.id);
        std::string why;
        if (state.IsBad(r.id))
            why = "release " + id + " failed its trial on this device";
        else if (!Snapshot::Receives(device, r) && state.installed != id)
            why = "release " + id + " is rolled out to " + Snapshot::ShareText(r.share) + "%, not to this device";
        else if (!r.minHost.empty() && Snapshot::CompareVersions(HostVersion(), r.minHost) < 0)
            why = "release " + id + " needs host " + r.minHost + " (this host is " + HostVersion() + ")";
        else if (!r.minApp.empty() && Snapshot::CompareVersions(AppConst::AppVersion, r.minApp) < 0)
            why = "release " + id + " needs app " + r.minApp + " (this app is " + AppConst::AppVersion + ")";
        if (why.empty()) {
            chosen = &r;
            break;
        }
        notes += (notes.empty() ? "" : "; ") + why;
    }
    if (!notes.empty()) Util::Log("Release control: " + notes);
    if (!chosen) {
        mPlan = Plan::Keep;
        mReason = "the snapshot " + std::to_string(snapshot.sequence) + " offers no release for this device";
        Util::Log("Release control: " + mReason + "; keeping the set it has");
        Now().plan = mPlan;
        co_return;
    }

    // The configuration must be the chosen release's: lists of one publish never run with another's.
    const Snapshot::File& config = *chosen->config;
    auto matches = [&](const std::string& text) { return text.size() == config.size && Util::md5(text) == config.md5; };
    if (matches(configText)) {
        mConfig = configText;
    } else {
        const std::string own = platformPath + "releases/" + std::to_string(chosen->id) + "/config.txt";
        auto copy = std::make_shared<Got>();
        // The cap is the stated size, or configBytes if that is smaller, so a longer body is
        // stopped in the transfer and refused without being hashed.
        co_await Fetch(own, std::min<uint64_t>(config.size, BodyLimits::configBytes), copy);
        if (!copy->ok && !copy->reached) {
            Unreachable("the configuration of release " + std::to_string(chosen->id) + " cannot be fetched (" +
                        copy->error + ")");
            co_return;
        }
        if (!copy->ok || !matches(copy->text)) {
            Refuse("refused the configuration: neither the configuration server's nor " + own +
                   " is the one the snapshot names for release " + std::to_string(chosen->id));
            Now().plan = mPlan;
            co_return;
        }
        mConfig = copy->text;
    }
    ReleaseTrial::Choosing(std::to_string(chosen->id), mConfig);
    mPlan = Plan::Install;
    mReason.clear();
    Util::Log("Release control: snapshot " + std::to_string(snapshot.sequence) + " of " + channel + " (root version " +
              std::to_string(root.version) + "): release " + std::to_string(chosen->id));
    Now().plan = mPlan;
    // A copy, because chosen points into the snapshot, which ends with this routine. ServedList
    // needs both this and the Install plan.
    Now().release = *chosen;
}

}  // namespace Quarzel
