/*
 * Turns a packed project into a release inside a folder that a server can serve. Publish first
 * reads and checks the pack and the release folder, picks the next sequence number, and then takes
 * one of two ways. A pack that the channel already offers, or a revert, writes a new channel
 * snapshot and moves the counter. Other packs get patches, lists with delivery lines, a full
 * release written in a fixed order, and a clean-up of older releases. The stages hand plain
 * structs to each other and report failure by throwing, which RunPublish turns into a message and
 * exit code 1.
 */
#include "tools/Publisher.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <pugixml.hpp>
#include <set>
#include <thread>
#include <vector>

#include "base/AppConst.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/core/Threads.h"
#include "update/BodyLimits.h"
#include "update/Delivery.h"
#include "update/DeltaPatch.h"
#include "update/Snapshot.h"
#include "update/TrustRoot.h"
#include "update/UpdateSignature.h"
#include "update/VersionFile.h"
#include "util/Util.h"

namespace Quarzel::Tools {

namespace {

namespace fs = std::filesystem;
using Engine::Error;

// A patch larger than this share of its file is not worth offering.
constexpr double kMaxPatchShare = 0.6;
// MakeLists writes this as the first line of release.txt and SequenceOfManifest demands exactly
// the same text, so changing it makes existing release folders unreadable to publish.
const char* const kReleaseHeader = "quarzel-release|1";
// The platform folder's own names: a pack may not list a file under them.
const std::set<std::string> kOwnFolders = {"files", "patches", "delivery", "releases", "snapshot", "roots"};
// These names have two uses: ParseList refuses a pack that lists one of them, and the last Prune
// in RemoveOld keeps them. A new file written at the top of the platform folder has to be added
// here, or the clean-up at the end of the same publish deletes it.
const std::set<std::string> kOwnFiles = {"release.txt", "version.txt", "pversion.txt", "version.txt.sig",
                                         "pversion.txt.sig"};

// Empty parts are kept, so "a||b" gives three parts and a text ending in the separator gives a
// last empty part. Empty text gives one empty part, so the result holds at least one element and
// callers may read index 0 unasked.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

std::string ReadOrThrow(const fs::path& path) {
    auto bytes = Engine::Files::Read(path.string());
    if (!bytes) throw Error(path.string() + ": cannot be read");
    return std::move(*bytes);
}

// Plain decimal digits only, without sign or spaces. The 19 digit limit keeps std::stoull from
// overflowing: the largest accepted value, 9999999999999999999, is still below 2^64. On failure
// out is left as it was.
bool ParseNumber(const std::string& text, uint64_t& out) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::stoull(text);
    return true;
}

struct Entry {
    std::string name, md5;
    uint64_t size = 0;
};

// A version list as the pack or an earlier release wrote it ("#delivery" lines aside).
struct List {
    std::string name;  // "version.txt" or "pversion.txt"
    // ParseList rebuilds this line by line, each ended by a newline, so two lists with the same
    // lines compare equal whether or not the file ended in one. SameRelease relies on that, and
    // MakeLists appends the new delivery line to it.
    std::string text;  // as it was, without a delivery line
    std::vector<Entry> entries;
    const Entry* Find(const std::string& n) const {
        for (const Entry& e : entries)
            if (e.name == n) return &e;
        return nullptr;
    }
};

// Reads lists from the pack, from earlier records and from the published folder alike, since
// delivery lines carry no '|' and are skipped. Empty text, which callers pass for an absent file,
// gives a list without entries. One bad line rejects the whole list, with its number counted from
// 1 in the message.
List ParseList(const std::string& text, const std::string& listName, const std::string& where) {
    List list;
    list.name = listName;
    std::set<std::string> seen;
    const auto lines = Split(text, '\n');
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        if (line.find('|') == std::string::npos) continue;  // a blank line, a delivery line
        list.text += line + "\n";
        const std::string at = where + " line " + std::to_string(n + 1);
        const auto f = Split(line, '|');
        // A line that got this far holds at least one '|', so f[0] and f[1] exist even before the
        // field count is tested below. Building the entry first lets the error name the file.
        Entry e{f[0], f[1], 0};
        if (f.size() < 3 || !ParseNumber(f[2], e.size))
            throw Error(at + ": '" + e.name + "' has no size (name|md5|size)");
        if (!Delivery::IsMd5(e.md5))
            throw Error(at + ": the hash of '" + e.name + "' is not 32 lower-case hex digits");
        // Names become paths under the platform folder and parts of download addresses, so both
        // conditions must hold before anything joins them to a folder.
        if (!VersionFile::IsSafeName(e.name) || !Delivery::IsAddressPath(e.name))
            throw Error(at + ": '" + e.name + "' would leave the folder or does not fit an address");
        const std::string top = e.name.substr(0, e.name.find('/'));
        if ((e.name.find('/') != std::string::npos && kOwnFolders.count(top)) || kOwnFiles.count(e.name) ||
            e.name.starts_with(".delivery"))
            throw Error(at + ": '" + e.name + "' is a name the release folder keeps for itself");
        // Find returns the first match, so a second line for the same name would be silently
        // ignored by every lookup; it is refused instead.
        if (!seen.insert(e.name).second) throw Error(at + ": '" + e.name + "' is listed twice");
        list.entries.push_back(std::move(e));
    }
    return list;
}

// A file of the pack: its bytes, checked against its list entry.
std::string PackFile(const fs::path& folder, const Entry& e, const std::string& listName) {
    const fs::path path = folder / e.name;
    std::string bytes = ReadOrThrow(path);
    if (bytes.size() != e.size || Util::md5(bytes) != e.md5)
        throw Error(path.string() + " does not match its line in " + listName + " (MD5 " + e.md5 + ", " +
                    std::to_string(e.size) + " bytes)");
    return bytes;
}

// An earlier release's record: its number and lists.
struct Release {
    uint64_t sequence = 0;
    std::vector<List> lists;
};

// Takes the first well-formed sequence line. Zero does not count as one, because
// ReleaseFolder::current uses 0 for a folder without a release.
uint64_t SequenceOfManifest(const fs::path& path) {
    const std::string text = ReadOrThrow(path);
    const auto lines = Split(text, '\n');
    if (lines.empty() || lines[0] != kReleaseHeader)
        throw Error(path.string() + " is not a release manifest (its first line is not \"" + kReleaseHeader +
                    "\")");
    for (const std::string& line : lines) {
        const auto f = Split(line, '|');
        uint64_t n = 0;
        if (f.size() == 2 && f[0] == "sequence" && ParseNumber(f[1], n) && n > 0) return n;
    }
    throw Error(path.string() + " states no sequence number");
}

// The version is returned and the other settings go out through the references. An absent appid or
// updatekey attribute reads as an empty string in pugixml, and an empty update key is how the
// later steps recognise an unsigned pack.
std::string ConfigVersion(const fs::path& setting, std::string& appId, std::string& updateKey,
                          uint64_t& listBytes) {
    pugi::xml_document doc;
    if (!doc.load_file(setting.c_str()))
        throw Error(setting.string() + ": not a setting file (quarzel pack writes one)");
    const pugi::xml_node node = doc.child("setting");
    const std::string version = node.attribute("version").as_string();
    // The version names a folder under config/ in both the pack and the release, so it has to pass
    // the same name check as a listed file.
    if (version.empty() || !VersionFile::IsSafeName(version))
        throw Error(setting.string() + ": no usable version attribute");
    appId = node.attribute("appid").as_string();
    updateKey = node.attribute("updatekey").as_string();
    // The default is set first, so a setting without listlimit still gives CheckListsFit a limit.
    listBytes = BodyLimits::kDefaultListBytes;
    if (auto limit = node.attribute("listlimit")) BodyLimits::Parse(limit.as_string(), listBytes);
    return version;
}

// Writes bytes unless the file already holds them.
void Put(const fs::path& file, const std::string& bytes) {
    if (auto old = Engine::Files::Read(file.string()); old && *old == bytes) return;
    Engine::Files::MakeDirectories(file.parent_path().string());
    Engine::Files::WriteAtomic(file.string(), bytes);
}

// One patch to offer: from base (of some name) to the file's version.
struct PatchJob {
    // Both are MD5 strings, not names: a patch depends only on the bytes at its two ends, so files
    // with the same pair of versions share one job.
    std::string base, md5;  // versions
    fs::path baseFile;      // where the base's bytes are
    fs::path targetFile;    // and the new version's
    uint64_t size = 0;      // the new version's size
    std::string path;       // "patches/<base>-<md5>.zst"
    // Results.
    bool offered = false;
    // Kept apart from offered because a job can be neither: when the base's bytes do not match its
    // hash, MakePatch returns early and the job is counted in no total.
    bool oversized = false;
    std::string patchMd5;
    uint64_t patchSize = 0;
    // Stays empty when the patch already lay in the release folder or was too large, so
    // WriteRelease writes only patches made in this run.
    std::string bytes;  // when made now
    // Text of an exception caught on a worker thread; MakePatches throws it again on the calling
    // thread.
    std::string error;
};

std::string PatchPathOf(const std::string& base, const std::string& md5) {
    return "patches/" + base + "-" + md5 + ".zst";
}

// Fills in the job's results without writing to disk; WriteRelease stores the bytes later. It runs
// on several threads at once, so it may touch its own job but no shared state.
void MakePatch(PatchJob& job, const fs::path& platform) {
    const fs::path existing = platform / job.path;
    if (auto kept = Engine::Files::Read(existing.string())) {
        // Made by an earlier publish from the same two versions: the same bytes stay at the same name.
        job.patchMd5 = Util::md5(*kept);
        job.patchSize = kept->size();
    } else {
        const std::string base = ReadOrThrow(job.baseFile), target = ReadOrThrow(job.targetFile);
        // A base whose bytes are not the version its name says would give patches no device can apply.
        if (Util::md5(base) != job.base) return;
        job.bytes = DeltaPatch::Create(base, target, PatchLevel(target.size()));
        // The patch is applied once here and compared with the target, so one that does not
        // rebuild the file stops the publish before anything is written.
        if (DeltaPatch::ApplyInMemory(base, job.bytes, target.size()) != target)
            throw Error("the patch from " + job.base + " to " + job.md5 + " does not give the file back");
        job.patchMd5 = Util::md5(job.bytes);
        job.patchSize = job.bytes.size();
    }
    // The share is measured against the new version's size. For a 1000 byte file a 500 byte patch
    // is offered and a 700 byte one is not. Patches kept from an earlier publish go through the
    // same test, so the limit holds for them too.
    job.oversized = double(job.patchSize) > kMaxPatchShare * double(job.size);
    job.offered = !job.oversized;
    if (job.oversized) job.bytes.clear();
}

// Runs the jobs on a few owned threads; their results do not depend on which thread ran what.
void MakePatches(std::vector<PatchJob>& jobs, const fs::path& platform) {
    // Each worker takes the next free index from this counter, so no job runs twice. The jobs
    // vector must not grow while the threads run, because they write their results straight into
    // its elements.
    std::atomic<size_t> next{0};
    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound. With 8
    // cores and 2 jobs this gives 4, and the loop below then starts 2 threads; with no jobs it
    // starts none.
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<Engine::OwnedThread> pool;
    for (size_t t = 0; t < std::min(threads, jobs.size()); ++t)
        pool.push_back(Engine::Threads::Start("publish " + std::to_string(t + 1), [&](std::stop_token stop) {
            for (size_t i; !stop.stop_requested() && (i = next++) < jobs.size();) {
                try {
                    MakePatch(jobs[i], platform);
                } catch (const std::exception& e) {
                    // An exception that left a thread's function would end the program, so it is
                    // kept as text. The other jobs still run to their end.
                    jobs[i].error = e.what();
                }
            }
        }));
    // All threads are joined before a result is read. The loop after it then throws the first
    // error in job order, which makes the reported error independent of thread timing.
    for (auto& t : pool) t.Join();
    for (const PatchJob& job : jobs)
        if (!job.error.empty()) throw Error(job.error);
}

// Files of folder (relative, generic form) that keep does not hold are removed, then folders left empty.
size_t Prune(const fs::path& folder, const std::function<bool(const std::string&)>& keep) {
    std::error_code ec;
    // A folder that does not exist yet, such as patches/ before the first patch, counts as nothing
    // to remove.
    if (!fs::is_directory(folder, ec)) return 0;
    // Paths are gathered during the walk and deleted after it, so the iterator does not walk a
    // tree that is changing under it.
    std::vector<fs::path> gone, folders;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), folder, ec).generic_string();
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            // Folders are asked about with a trailing slash and files without, which lets keep
            // tell them apart. A yes for a folder keeps everything below it unseen; a no only
            // means that its contents are asked about one by one.
            if (keep(rel + "/"))
                it.disable_recursion_pending();
            else
                folders.push_back(it->path());
            continue;
        }
        if (!keep(rel)) gone.push_back(it->path());
    }
    std::sort(gone.begin(), gone.end());
    for (const fs::path& p : gone) fs::remove(p, ec);
    // Reverse path order puts a child before its parent: "a/b" comes before "a". A folder that
    // becomes empty because its last subfolder went is therefore removed in the same pass.
    std::sort(folders.begin(), folders.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() > b.native(); });
    for (const fs::path& f : folders)
        if (fs::is_empty(f, ec)) fs::remove(f, ec);
    return gone.size();
}

// The pack, read and checked: its lists, their files' bytes, the shipped list and the configuration.
struct PackInput {
    fs::path platform, setting;
    std::string version, appId, key, config;
    uint64_t listBytes = 0;  // the most of a list (and of its manifest) the devices read: listlimit
    std::vector<List> lists;
    // One map serves both lists, which is why ReadPack refuses a name that stands in both. The
    // bytes stay in memory, so WriteRelease writes exactly what was checked here.
    std::map<std::string, std::string> bytes;  // name → the file's bytes, checked against its line
    List shipped;
};

// Reads everything publish takes from the pack's lists, files and configuration before the release
// folder is touched. The setting file comes first because its version names the folder that
// config.txt is read from.
PackInput ReadPack(const PublishOptions& o) {
    PackInput pack;
    pack.platform = o.pack / "server" / AppConst::OS;
    pack.setting = o.pack / "shipped" / "Setting.xml";
    std::error_code ec;
    if (!fs::is_directory(pack.platform, ec) || !fs::is_regular_file(pack.setting, ec))
        throw Error(o.pack.string() + " is not a pack (no server/" + AppConst::OS +
                    "/ and shipped/Setting.xml; quarzel pack PROJECT --out DIR writes one)");
    pack.version = ConfigVersion(pack.setting, pack.appId, pack.key, pack.listBytes);
    pack.config = ReadOrThrow(o.pack / "server" / "config" / pack.version / "config.txt");
    // The order matters later: the version list is at index 0 and the patch list at index 1, and
    // Publish fills the snapshot's version and patch entries by those indexes. An absent list
    // still takes its place, as an empty one.
    for (const std::string& name : {AppConst::VerionName, AppConst::PatchName}) {
        const fs::path path = pack.platform / name;
        pack.lists.push_back(
            ParseList(fs::exists(path, ec) ? ReadOrThrow(path) : std::string(), name, path.string()));
    }
    for (const List& list : pack.lists)
        for (const Entry& e : list.entries) {
            if (pack.bytes.count(e.name))
                throw Error((pack.platform / list.name).string() + ": '" + e.name + "' is in both lists");
            pack.bytes[e.name] = PackFile(pack.platform, e, list.name);
        }
    // Without a shipped list, pack.shipped stays empty, its Find returns null, and PlanPatches
    // simply gets no base from the shipped files.
    if (const fs::path s = o.pack / "shipped" / "cache" / AppConst::VerionName; fs::exists(s, ec))
        pack.shipped = ParseList(ReadOrThrow(s), AppConst::VerionName, s.string());
    return pack;
}

// A pack without an update key passes here with or without a signing key. A pack with one needs a
// key file whose public half is the same, otherwise the lists would be signed by a key other than
// the one its Setting.xml names.
void CheckKey(const PublishOptions& o, const PackInput& pack) {
    const std::string publicKey = o.signKey.empty() ? "" : UpdateSignature::PublicKeyHex(o.signKey.string());
    if (!pack.key.empty() && o.signKey.empty())
        throw Error("the pack is signed (" + pack.setting.string() +
                    " names an update key): publish needs its --sign-key");
    if (!pack.key.empty() && publicKey != pack.key)
        throw Error(o.signKey.string() + " is not the key the pack was signed with (" +
                    pack.setting.string() + ")");
}

// The release folder: its last release's number and the last releases, newest first.
struct ReleaseFolder {
    fs::path platform;
    uint64_t current = 0;
    std::vector<Release> history;
};

// Accepts a folder that is absent, empty, or already holds a release.txt, and refuses the rest.
// The refusal matters because RemoveOld deletes files under the platform folder that no list
// names, so a mistyped path to a folder with other contents must not get that far.
ReleaseFolder ReadReleaseFolder(const PublishOptions& o) {
    ReleaseFolder folder;
    folder.platform = o.release / AppConst::OS;
    std::error_code ec;
    if (!fs::exists(o.release, ec)) return folder;
    if (!fs::is_directory(o.release, ec)) throw Error(o.release.string() + " is not a folder");
    if (fs::is_empty(o.release, ec)) return folder;
    if (!fs::is_regular_file(folder.platform / "release.txt", ec))
        throw Error(o.release.string() + " is not a release folder: it is not empty and has no " +
                    AppConst::OS + "/release.txt (quarzel publish writes one; start with an empty folder)");
    folder.current = SequenceOfManifest(folder.platform / "release.txt");
    std::vector<uint64_t> kept;
    for (auto& e : fs::directory_iterator(folder.platform / "releases", ec)) {
        uint64_t s = 0;
        // WriteRelease writes the record before the top release.txt, so a record numbered above
        // current comes from a publish that did not finish. It is left out of the history.
        if (e.is_directory(ec) && ParseNumber(e.path().filename().string(), s) && s <= folder.current)
            kept.push_back(s);
    }
    // Sorting through reverse iterators gives the newest first, which PlanPatches, RemoveOld and
    // the changed count in Publish depend on.
    std::sort(kept.rbegin(), kept.rend());
    for (uint64_t s : kept) {
        // With patchesFrom 3 and records 9, 7, 6 and 4, the history holds 9, 7 and 6. Numbers may
        // have gaps, since a snapshot without a release also uses one up.
        if (folder.history.size() == static_cast<size_t>(o.patchesFrom)) break;
        const fs::path record = folder.platform / "releases" / std::to_string(s);
        Release r{s, {}};
        for (const std::string& name : {AppConst::VerionName, AppConst::PatchName}) {
            const fs::path path = record / name;
            r.lists.push_back(
                ParseList(fs::exists(path, ec) ? ReadOrThrow(path) : std::string(), name, path.string()));
        }
        folder.history.push_back(std::move(r));
    }
    return folder;
}

// One above the folder's last release, and never below what the pack's own lists state (a device served
// the pack's folder before has accepted that).
uint64_t NextSequence(const PublishOptions& o, const PackInput& pack, const ReleaseFolder& folder) {
    // Example: the folder stands at 7 and the pack's signatures state 3, so the result is 8. If
    // they state 12, the result is 12.
    uint64_t sequence = folder.current;
    if (auto text = Engine::Files::Read((folder.platform / "version.txt.sig").string()))
        sequence = std::max(sequence, UpdateSignature::SequenceOf(*text));
    // The step up comes after the folder's own numbers and before the pack's: the folder's must be
    // exceeded, the pack's only reached. An increment that wraps round to 0 is caught in Publish.
    ++sequence;
    const fs::path config = o.pack / "server" / "config" / pack.version / "config.txt";
    for (const fs::path& sig : {pack.platform / "version.txt.sig", pack.platform / "pversion.txt.sig",
                                fs::path(config.string() + UpdateSignature::SUFFIX)})
        if (auto text = Engine::Files::Read(sig.string()))
            sequence = std::max(sequence, UpdateSignature::SequenceOf(*text));
    return sequence;
}

// The patches to offer: for each listed file, from each earlier version of it in the last releases (newest
// first), then from the version the pack ships; one job per pair of versions.
struct PatchPlan {
    std::vector<PatchJob> jobs;
    // Indexes rather than pointers, because the jobs vector still grows while this map is filled.
    std::map<std::string, std::vector<size_t>> of;  // name → its jobs, in base order
};

// Example: releases 5, 4 and 3 held a file as B, A and B, and the pack now has C. The bases are B
// and A, in that order, giving two jobs. Only the plan is made here; MakePatches does the work.
PatchPlan PlanPatches(const PublishOptions& o, const PackInput& pack, const ReleaseFolder& folder) {
    PatchPlan plan;
    // Keyed by old and new MD5, so two names that go through the same change share one job and one
    // patch file.
    std::map<std::pair<std::string, std::string>, size_t> jobOf;
    std::error_code ec;
    for (const List& list : pack.lists)
        for (const Entry& e : list.entries) {
            // Such a file gets no patches but is still listed and published whole.
            if (e.size > DeltaPatch::kMaxFileBytes) continue;
            std::vector<std::pair<std::string, fs::path>> bases;
            // Adds a base unless it is the new version itself, is already there, or its bytes are
            // no longer on disk. Since the history is walked first, a version that was both
            // released and shipped uses the release folder's copy.
            auto add = [&](const std::string& md5, const fs::path& file) {
                if (md5 == e.md5) return;
                for (auto& b : bases)
                    if (b.first == md5) return;
                if (fs::is_regular_file(file, ec)) bases.emplace_back(md5, file);
            };
            // Both lists of each release are searched, so a file that moved from one list to the
            // other still finds its earlier versions.
            for (const Release& r : folder.history)
                for (const List& l : r.lists)
                    if (const Entry* old = l.Find(e.name))
                        add(old->md5, folder.platform / "files" / old->md5 / e.name);
            if (const Entry* s = pack.shipped.Find(e.name))
                add(s->md5, o.pack / "shipped" / "cache" / e.name);
            for (auto& [base, file] : bases) {
                // The map stores the index the job is about to get, so the push_back below has to
                // follow directly whenever the pair is new. An existing pair returns the index of
                // its earlier job.
                auto [it, added] = jobOf.emplace(std::make_pair(base, e.md5), plan.jobs.size());
                if (added) {
                    PatchJob job;
                    job.base = base;
                    job.md5 = e.md5;
                    job.baseFile = file;
                    job.targetFile = pack.platform / e.name;
                    job.size = e.size;
                    job.path = PatchPathOf(base, e.md5);
                    plan.jobs.push_back(std::move(job));
                }
                plan.of[e.name].push_back(it->second);
            }
        }
    return plan;
}

// The lists as published (each with its delivery line), the manifests they name, the release manifest.
struct PublishedLists {
    std::vector<std::string> texts;                // in the pack's lists' order
    std::map<std::string, std::string> manifests;  // "delivery/<md5>.txt" → text
    std::string release;
};

// Must run after MakePatches, as it reads offered, patchMd5 and patchSize. The texts form a chain:
// the manifest's hash goes into the list, and the finished list's hash goes into release.txt, so
// no text may change once the next one has been built.
PublishedLists MakeLists(const PackInput& pack, const PatchPlan& patches, uint64_t sequence) {
    PublishedLists out;
    for (const List& list : pack.lists) {
        std::string text = list.text;
        // An empty list gets neither a manifest nor a delivery line, and its text is published as
        // it is.
        if (!list.entries.empty()) {
            std::vector<Delivery::Record> records;
            for (const Entry& e : list.entries) {
                // The whole file's address holds its hash, as in files/<md5>/ui/main.ab, so a new
                // version gets a new address and devices still reading an older list find the old
                // bytes.
                Delivery::Record r{e.name, {e.md5, "files/" + e.md5 + "/" + e.name, {}}};
                if (auto it = patches.of.find(e.name); it != patches.of.end())
                    for (size_t j : it->second) {
                        const PatchJob& job = patches.jobs[j];
                        if (job.offered)
                            r.entry.patches.push_back({job.base, job.patchMd5, job.patchSize, job.path});
                    }
                records.push_back(std::move(r));
            }
            const std::string manifest = Delivery::Encode(records);
            const Delivery::Link link{Util::md5(manifest), manifest.size()};
            out.manifests[link.path()] = manifest;
            text += link.Line() + "\n";
        }
        out.texts.push_back(std::move(text));
    }
    out.release = std::string(kReleaseHeader) + "\nsequence|" + std::to_string(sequence) + "\nplatform|" +
                  AppConst::OS + "\napp|" + pack.appId + "|" + pack.version + "\n";
    // Hash and size are taken from the published text, delivery line included, not from the text
    // in the pack.
    for (size_t i = 0; i < pack.lists.size(); ++i)
        out.release += "list|" + pack.lists[i].name + "|" + Util::md5(out.texts[i]) + "|" +
                       std::to_string(out.texts[i].size()) + "\n";
    out.release += "config|" + pack.version + "/config.txt|" + Util::md5(pack.config) + "|" +
                   std::to_string(pack.config.size()) + "\n";
    return out;
}

// A list, and the manifest it names, that a device would not read (past the shipped setting's listlimit)
// would leave every device without the release's deliveries, or without the release: refused.
void CheckListsFit(const PackInput& pack, const PublishedLists& lists) {
    auto refuse = [&](const std::string& what, size_t bytes) {
        throw Error(what + " would be " + std::to_string(bytes) + " bytes, more than the " +
                    std::to_string(pack.listBytes) + " a device reads (Setting.xml listlimit)");
    };
    // A list of exactly the limit passes. The check runs before WriteRelease, so a refusal leaves
    // the release folder as it was.
    for (size_t i = 0; i < pack.lists.size(); ++i)
        if (lists.texts[i].size() > pack.listBytes) refuse("the published " + pack.lists[i].name, lists.texts[i].size());
    for (const auto& [path, text] : lists.manifests)
        if (text.size() > pack.listBytes) refuse("the delivery manifest " + path, text.size());
}

// Written so that a server serving the folder meanwhile never names what is not there yet: the files under
// their hashes' names, the patches and manifests, the plain names, the configuration, each list after its
// signature, then the release's record.
void WriteRelease(const PublishOptions& o, const PackInput& pack, const ReleaseFolder& folder,
                  const PatchPlan& patches, const PublishedLists& lists, uint64_t sequence, bool plain) {
    const fs::path& platform = folder.platform;
    std::error_code ec;
    for (const List& list : pack.lists)
        for (const Entry& e : list.entries) {
            // The hash in the path keeps different versions of one name apart, so a file already
            // there with the listed size is not written again.
            const fs::path addressed = platform / "files" / e.md5 / e.name;
            if (!(fs::is_regular_file(addressed, ec) && fs::file_size(addressed, ec) == e.size))
                Put(addressed, pack.bytes.at(e.name));
        }
    for (const PatchJob& job : patches.jobs)
        if (job.offered && !job.bytes.empty()) Put(platform / job.path, job.bytes);
    for (auto& [path, text] : lists.manifests) Put(platform / path, text);
    // A release of another channel than stable leaves what hosts without release control read alone.
    if (plain)
        for (auto& [name, bytes] : pack.bytes) Put(platform / name, bytes);
    // All signatures of one release carry the same sequence number and expiry.
    const UpdateSignature::Freshness freshness{sequence, o.expires};
    // The signature goes in before its text, so the new text does not appear while its signature
    // is still to come. Without a key, a signature left by an earlier publish is removed, since it
    // would not match the new text.
    auto writeSigned = [&](const fs::path& file, const std::string& text) {
        const fs::path sig = file.string() + UpdateSignature::SUFFIX;
        if (o.signKey.empty())
            fs::remove(sig, ec);
        else
            Put(sig, UpdateSignature::SignList(text, o.signKey.string(), freshness));
        Put(file, text);
    };
    const fs::path record = platform / "releases" / std::to_string(sequence);
    if (plain) {
        writeSigned(o.release / "config" / pack.version / "config.txt", pack.config);
        // Counts down, and the i-- > 0 form lets an unsigned index stop after 0. The version list
        // at index 0 is therefore the last of the plain names to move to the new release.
        for (size_t i = pack.lists.size(); i-- > 0;) writeSigned(platform / pack.lists[i].name, lists.texts[i]);
    }
    // The release's record: its configuration and lists as served, signatures included (where release
    // control fetches them).
    Put(record / "config.txt", pack.config);
    for (size_t i = 0; i < pack.lists.size(); ++i) writeSigned(record / pack.lists[i].name, lists.texts[i]);
    Put(record / "release.txt", lists.release);
    // Written last because ReadReleaseFolder takes the current number from it: until this line is
    // done, the folder still counts as being at the earlier release.
    Put(platform / "release.txt", lists.release);
}

// Release control: the snapshot of each channel ("snapshot/<channel>.txt"), as this folder holds them.
std::vector<Snapshot> ChannelSnapshots(const fs::path& platform) {
    std::vector<Snapshot> out;
    std::error_code ec;
    // If no snapshot was ever written the folder is absent, the iterator is at its end at once and
    // the result is empty. A snapshot that cannot be read throws instead of being passed over,
    // because RemoveOld uses this result to decide which releases stay.
    for (auto& e : fs::directory_iterator(platform / "snapshot", ec)) {
        if (!e.is_regular_file(ec) || e.path().extension() != ".txt") continue;
        const std::string text = ReadOrThrow(e.path());
        const SignedText doc = SignedText::Split(text, Snapshot::kMaxBytes, e.path().string());
        out.push_back(Snapshot::Parse(doc.body, e.path().string()));
    }
    return out;
}

// No value means the channel has no snapshot yet, as on its first publish; SameRelease then finds
// nothing to match and a full release follows.
std::optional<Snapshot> ChannelSnapshot(const fs::path& platform, const std::string& channel) {
    const fs::path path = platform / "snapshot" / (channel + ".txt");
    if (!fs::exists(path)) return std::nullopt;
    const SignedText doc = SignedText::Split(ReadOrThrow(path), Snapshot::kMaxBytes, path.string());
    return Snapshot::Parse(doc.body, path.string());
}

// What release control needs of a publish: the root in force (after a rotation), the snapshot's keys.
struct Control {
    TrustRoot root;
    std::optional<std::string> rotated;  // the successor's text, to publish under roots/
    // Those of the given files whose public half the root in force names; WriteSnapshot signs with
    // all of them.
    std::vector<std::string> keys;       // the --sign-key files the root names
    std::optional<Snapshot> previous;    // the channel's snapshot before this publish
};

// The optional values count as soon as they are given, so a rollout of 0, which halts a release,
// still asks for release control.
bool WantsControl(const PublishOptions& o) {
    return o.channel != "stable" || o.rollout || o.revertToShipped || !o.minHost.empty() || !o.minApp.empty() ||
           o.trialSeconds || !o.rotateRoot.empty();
}

// Returns no value for a pack without a root, and Publish then skips every snapshot step.
// Otherwise it works out the root in force, picks the keys that root names and loads the channel's
// last snapshot. Nothing is written here.
std::optional<Control> ReadControl(const PublishOptions& o, const PackInput& pack, const ReleaseFolder& folder) {
    const fs::path shipped = o.pack / "shipped" / "root.txt";
    std::error_code ec;
    if (!fs::exists(shipped, ec)) {
        if (WantsControl(o))
            throw Error("--channel, --rollout, --revert-to-shipped, --min-host, --min-app, --trial-seconds and "
                        "--rotate-root need a pack with a root of trust (quarzel keys init, then quarzel pack "
                        "--root ROOT.txt)");
        return std::nullopt;
    }
    if (!Snapshot::IsChannelName(o.channel)) throw Error("--channel '" + o.channel + "' is not 1 to 32 of a-z, 0-9, '-'");
    Control c;
    c.root = TrustRoot::Parse(ReadOrThrow(shipped), shipped.string());
    // The folder's published successors, in order: each must follow the one before.
    for (uint64_t v = c.root.version + 1;; ++v) {
        const fs::path next = folder.platform / "roots" / (std::to_string(v) + ".txt");
        if (!fs::exists(next, ec)) break;
        TrustRoot root = TrustRoot::Parse(ReadOrThrow(next), next.string());
        std::string why;
        if (!c.root.Admits(root, why)) throw Error(next.string() + ": " + why);
        c.root = std::move(root);
    }
    // The new root has to follow the newest one found above, not the shipped one. The text is
    // copied out before the move, and the file reaches roots/ only in WriteSnapshot, after the
    // remaining checks.
    if (!o.rotateRoot.empty()) {
        TrustRoot next = TrustRoot::Parse(ReadOrThrow(o.rotateRoot), o.rotateRoot.string());
        std::string why;
        if (!c.root.Admits(next, why)) throw Error(o.rotateRoot.string() + ": " + why);
        c.rotated = next.text;
        c.root = std::move(next);
    }
    for (const fs::path& key : o.signKeys) {
        const std::string pub = UpdateSignature::PublicKeyHex(key.string());
        // After a rotation this asks the new root, so its keys are the ones that count. The search
        // for the path is needed because Publish puts signKey at the front of signKeys, where the
        // same file may stand a second time.
        if (c.root.Names(pub) && std::find(c.keys.begin(), c.keys.end(), key.string()) == c.keys.end())
            c.keys.push_back(key.string());
    }
    if (c.keys.size() < c.root.threshold)
        throw Error("the snapshot needs " + std::to_string(c.root.threshold) + " signatures of the keys of root version " +
                    std::to_string(c.root.version) + "; " + std::to_string(c.keys.size()) +
                    " of the --sign-key files are among them");
    c.previous = ChannelSnapshot(folder.platform, o.channel);
    (void)pack;
    return c;
}

Snapshot::File FileOf(const std::string& path, const std::string& text) {
    return {path, Util::md5(text), text.size()};
}

// A list's entries without its delivery line: what makes two publishes the same release.
std::string Entries(const std::string& text) {
    // A published list has a delivery line that the pack's list lacks, and patches can change that
    // line while the files stay the same. Leaving it out lets SameRelease compare just the files.
    std::string out;
    for (const std::string& line : Split(text, '\n'))
        if (line.find('|') != std::string::npos) out += line + "\n";
    return out;
}

// The channel's newest release when this pack is it (same lists and configuration): a widening, a halt.
std::optional<Snapshot::Release> SameRelease(const Control& c, const PackInput& pack, const fs::path& platform) {
    // Compares with the record of the channel's first release, which is its newest. A record that
    // cannot be read counts as different, so the pack is then published as a new release.
    if (!c.previous || c.previous->releases.empty()) return std::nullopt;
    const Snapshot::Release& top = c.previous->releases.front();
    const fs::path record = platform / "releases" / std::to_string(top.id);
    for (size_t i = 0; i < pack.lists.size(); ++i) {
        auto text = Engine::Files::Read((record / pack.lists[i].name).string());
        if (!text || Entries(*text) != pack.lists[i].text) return std::nullopt;
    }
    if (Engine::Files::Read((record / "config.txt").string()) != std::optional(pack.config)) return std::nullopt;
    return top;
}

void WriteSnapshot(const PublishOptions& o, const Control& c, const fs::path& platform, Snapshot s) {
    // The new root is stored before the snapshot that its keys sign, so a device that meets the
    // snapshot can already fetch the root.
    if (c.rotated) Put(platform / "roots" / (std::to_string(c.root.version) + ".txt"), *c.rotated);
    // Without a given expiry the snapshot lasts 90 days of 86400 seconds from now. GetTime is
    // divided by 1000 to get seconds.
    s.expires = o.expires ? *o.expires : static_cast<int64_t>(Util::GetTime() / 1000) + 90 * 86400;
    Put(platform / "snapshot" / (s.channel + ".txt"), SignedText::Sign(s.Body(), c.keys));
}

// A stable release also reaches the channels whose newest release is older.
void ReachOtherChannels(const PublishOptions& o, const Control& c, const fs::path& platform, const Snapshot& stable) {
    // The stable snapshot passed in must hold a release, since its first one is read below;
    // Publish calls this only after seeing that the first release goes to everyone.
    if (stable.channel != "stable") return;
    for (Snapshot other : ChannelSnapshots(platform)) {
        // Example: with stable at release 9, a channel whose newest is 8 gets a copy and one at 10
        // keeps its own. A channel without releases, as after a revert, is also moved to the
        // stable one.
        if (other.channel == "stable" || (!other.releases.empty() && other.releases.front().id >= stable.releases.front().id))
            continue;
        Snapshot copy = stable;
        copy.channel = other.channel;
        WriteSnapshot(o, c, platform, copy);
    }
}

// The folder's last sequence number moves on for a snapshot that publishes no release (a widening, a revert).
void MoveCounter(const fs::path& platform, uint64_t sequence) {
    // Only the sequence line changes; the list and config lines go on describing the last real
    // release. Example: release 8 followed by a widening leaves the number 9 here without a
    // releases/9 folder, and the next publish takes 10 or more.
    std::string text;
    for (const std::string& line : Split(ReadOrThrow(platform / "release.txt"), '\n')) {
        if (line.empty()) continue;
        text += (line.starts_with("sequence|") ? "sequence|" + std::to_string(sequence) : line) + "\n";
    }
    Put(platform / "release.txt", text);
}

// What the kept releases (the last patchesFrom, this one included) name stays; the rest of the older
// releases goes. Returns how many files went.
size_t RemoveOld(const PublishOptions& o, const ReleaseFolder& folder, uint64_t sequence) {
    // Runs after the new lists and snapshots are on disk, because it reads them back to learn what
    // is still named.
    const fs::path& platform = folder.platform;
    // The new release takes one of the patchesFrom places. With 3 places, sequence 8 and a history
    // of 7, 6 and 5, the releases kept are 8, 7 and 6, before the channels add theirs.
    std::set<uint64_t> kept{sequence};
    for (const Release& r : folder.history)
        if (kept.size() < static_cast<size_t>(o.patchesFrom)) kept.insert(r.sequence);
    // Every release a channel's snapshot offers stays, however old.
    for (const Snapshot& s : ChannelSnapshots(platform))
        for (const Snapshot::Release& r : s.releases) kept.insert(r.id);
    // Paths relative to the platform folder: the hashed files, the manifests and the patches that
    // the kept releases name. Whatever is not in here goes from those three folders.
    std::set<std::string> keep;
    for (uint64_t s : kept)
        for (const std::string& name : {AppConst::VerionName, AppConst::PatchName}) {
            const auto text =
                Engine::Files::Read((platform / "releases" / std::to_string(s) / name).string());
            if (!text) continue;
            for (const Entry& e : ParseList(*text, name, name).entries)
                keep.insert("files/" + e.md5 + "/" + e.name);
            const auto link = Delivery::FindLink(*text, name);
            if (!link) continue;
            keep.insert(link->path());
            if (auto m = Engine::Files::Read((platform / link->path()).string()))
                for (const std::string& line : Split(*m, '\n')) {
                    // In the manifest a patch line has seven fields with the path as the last one.
                    // If Delivery::Encode changes that layout, this has to follow, or patches
                    // still on offer would be deleted.
                    const auto f = Split(line, '|');
                    if (f.size() == 7 && f[0] == "patch") keep.insert(f[6]);
                }
        }
    // Taken from the lists now at the plain names. After a publish to another channel those are
    // still the last stable release's, so its plain files stay.
    std::set<std::string> listed;
    for (const std::string& name : {AppConst::VerionName, AppConst::PatchName})
        if (auto text = Engine::Files::Read((platform / name).string()))
            for (const Entry& e : ParseList(*text, name, name).entries) listed.insert(e.name);
    size_t removed = 0;
    for (const char* own : {"files", "patches", "delivery"})
        removed += Prune(platform / own, [&](const std::string& rel) {
            return !rel.ends_with("/") && keep.count(std::string(own) + "/" + rel) > 0;
        });
    // The first part of the path is the release number, so a record is kept or dropped as a whole.
    // These files are not added to the count.
    Prune(platform / "releases", [&](const std::string& rel) {
        uint64_t s = 0;
        return ParseNumber(rel.substr(0, rel.find('/')), s) && kept.count(s) > 0;
    });
    // The plain names of files no longer listed.
    removed += Prune(platform, [&](const std::string& rel) {
        // The folders publish manages are kept without looking inside; they were pruned above by
        // their own rules, and snapshot/ and roots/ are not pruned at all. Other folders are
        // entered and their files checked against the lists.
        if (rel.ends_with("/")) return kOwnFolders.count(rel.substr(0, rel.find('/'))) > 0;
        return kOwnFiles.count(rel) > 0 || listed.count(rel) > 0;
    });
    return removed;
}

}  // namespace

// Chosen by the new version's size: exactly 4194304 bytes still gets level 19, one byte more gets
// 9.
int PatchLevel(uint64_t fileBytes) {
    // zstd's strongest levels take seconds per megabyte with a large window: kept for small files.
    return fileBytes <= (4u << 20) ? 19 : 9;
}

// Throws on failure and leaves the reporting to RunPublish. Until WriteSnapshot or WriteRelease
// runs, all work is reading, checking and building in memory, so a new check belongs before those
// calls.
PublishResult Publish(const PublishOptions& given) {
    PublishOptions o = given;
    // The single key goes to the front, so it is the first one tried when the key for the lists is
    // chosen below.
    if (!o.signKey.empty()) o.signKeys.insert(o.signKeys.begin(), o.signKey);
    // Everything is read and checked first: bad input writes nothing.
    if (o.patchesFrom < 1) throw Error("--patches-from must be 1 or more");
    const PackInput pack = ReadPack(o);
    // The lists' own signatures are the pack's key's; a pack with a root of trust and no update key has
    // none (the snapshot vouches for its lists).
    o.signKey.clear();
    const bool rooted = fs::exists(o.pack / "shipped" / "root.txt");
    // Picks the key that signs the lists. A pack with an update key takes the file whose public
    // half matches it; a pack without one takes the first key given, or none when it ships a root.
    for (const fs::path& key : o.signKeys)
        if (pack.key.empty() ? !rooted : UpdateSignature::PublicKeyHex(key.string()) == pack.key) {
            o.signKey = key;
            break;
        }
    // When no key matches, the first one is put back so that CheckKey can say it is the wrong key,
    // rather than that no key was given.
    if (!pack.key.empty() && o.signKey.empty() && !o.signKeys.empty()) o.signKey = o.signKeys.front();
    CheckKey(o, pack);
    const ReleaseFolder folder = ReadReleaseFolder(o);
    const std::optional<Control> control = ReadControl(o, pack, folder);
    const uint64_t sequence = NextSequence(o, pack, folder);
    // Devices read sequence numbers up to 2^63 - 1: one past it would lock every device out.
    if (sequence == 0 || sequence > UpdateSignature::kMostSequence)
        throw Error("the next sequence number would be past " + std::to_string(UpdateSignature::kMostSequence) +
                    ", the most a device reads: publish into a new release folder with a new root of trust");
    const fs::path& platform = folder.platform;

    PublishResult result;
    result.sequence = sequence;
    if (control && (o.revertToShipped || SameRelease(*control, pack, platform))) {
        // MoveCounter rewrites an existing release.txt, so a revert in a new folder has to stop
        // here, before a snapshot is written.
        if (folder.current == 0) throw Error("the release folder holds no release yet: publish one first");
        Snapshot s;
        s.sequence = sequence;
        s.platform = AppConst::OS;
        s.appId = pack.appId;
        s.appVersion = pack.version;
        s.channel = o.channel;
        if (o.revertToShipped) {
            s.revertToShipped = true;
            result.action = "reverted to shipped";
        } else {
            // Starts from all releases of the last snapshot, so the earlier release that devices
            // outside a partial rollout use stays on offer.
            s.releases = control->previous->releases;
            Snapshot::Release& top = s.releases.front();
            // Publishing the same pack again without a rollout share opens it to everyone. The
            // other limits change only when given and otherwise keep their earlier values.
            top.share = o.rollout.value_or(Snapshot::kEveryone);
            if (!o.minHost.empty()) top.minHost = o.minHost;
            if (!o.minApp.empty()) top.minApp = o.minApp;
            if (o.trialSeconds) top.trialSeconds = *o.trialSeconds;
            // Once everyone gets the newest release, no device needs the one behind it, so the
            // snapshot shrinks to a single release.
            if (top.share == Snapshot::kEveryone) s.releases.resize(1);
            result.release = top.id;
            result.action = top.share == 0 ? "halted" : "widened";
        }
        WriteSnapshot(o, *control, platform, s);
        if (!s.releases.empty() && s.releases.front().share == Snapshot::kEveryone)
            ReachOtherChannels(o, *control, platform, s);
        // Comes after the snapshots, and records the number they used so that the next publish
        // goes above it.
        MoveCounter(platform, sequence);
        // No files were added or replaced, so the clean-up of old releases is skipped on this
        // path.
        return result;
    }

    PatchPlan patches = PlanPatches(o, pack, folder);
    MakePatches(patches.jobs, platform);
    const PublishedLists lists = MakeLists(pack, patches, sequence);
    CheckListsFit(pack, lists);
    WriteRelease(o, pack, folder, patches, lists, sequence, o.channel == "stable");
    if (control) {
        Snapshot s;
        s.sequence = sequence;
        s.platform = AppConst::OS;
        s.appId = pack.appId;
        s.appVersion = pack.version;
        s.channel = o.channel;
        Snapshot::Release r;
        // The release keeps this id for good, while later snapshots that widen or halt it carry
        // higher sequence numbers. The id is also the name of its folder under releases/.
        r.id = sequence;
        r.share = o.rollout.value_or(Snapshot::kEveryone);
        r.minHost = o.minHost;
        r.minApp = o.minApp;
        r.trialSeconds = o.trialSeconds.value_or(Snapshot::kDefaultTrialSeconds);
        r.version = FileOf(AppConst::VerionName, lists.texts[0]);
        r.patch = FileOf(AppConst::PatchName, lists.texts[1]);
        r.config = FileOf(pack.version + "/config.txt", pack.config);
        s.releases.push_back(r);
        // Devices outside a partial rollout keep the channel's last release for everyone.
        if (r.share < Snapshot::kEveryone && control->previous)
            for (const Snapshot::Release& p : control->previous->releases)
                if (p.share == Snapshot::kEveryone && p.id != r.id) {
                    // Only the first earlier release open to everyone is added, behind the new
                    // one. The order matters: SameRelease and the widening path take the first
                    // entry as the newest.
                    s.releases.push_back(p);
                    break;
                }
        // Written after WriteRelease, so the snapshot names a release whose files are already in
        // place.
        WriteSnapshot(o, *control, platform, s);
        if (r.share == Snapshot::kEveryone) ReachOtherChannels(o, *control, platform, s);
        result.release = r.id;
        result.action = "published";
    }

    for (const List& list : pack.lists)
        for (const Entry& e : list.entries) {
            ++result.files;
            // Stays null for a first release or a new name, and both count as changed. The
            // comparison is with the newest earlier release only, so a file that returns to an
            // older version counts as changed too.
            const Entry* before = nullptr;
            if (!folder.history.empty())
                for (const List& l : folder.history.front().lists)
                    if (const Entry* p = l.Find(e.name)) before = p;
            result.changed += !before || before->md5 != e.md5;
        }
    for (const PatchJob& job : patches.jobs) {
        result.patches += job.offered;
        result.oversized += job.oversized;
    }
    // Has to be the last step: it reads the snapshots written above to see which releases the
    // channels still offer.
    result.removed = RemoveOld(o, folder, sequence);
    return result;
}

int RunPublish(const PublishOptions& o) {
    try {
        const PublishResult r = Publish(o);
        const std::string share = o.rollout ? " to " + Snapshot::ShareText(*o.rollout) + "%" : std::string();
        const std::string released = r.release ? "release " + std::to_string(r.release) : "the shipped files";
        // The action is empty when the pack has no root, and "published" after a full release with
        // one; both go on to the longer message with the file and patch counts.
        const bool snapshotOnly = r.action == "widened" || r.action == "halted" || r.action == "reverted to shipped";
        if (snapshotOnly) {
            // The same pack again (or a revert): no new release, only the channel's snapshot.
            Engine::Log::Info("publish: snapshot " + std::to_string(r.sequence) + " of " + o.channel + " in " +
                              o.release.string() + ": " +
                              (r.action == "reverted to shipped" ? "every device reverted to the shipped files"
                                                                 : released + " " + r.action + share));
            return 0;
        }
        Engine::Log::Info(
            "publish: release " + std::to_string(r.sequence) + " in " + o.release.string() + ": " +
            std::to_string(r.files) + " files (" + std::to_string(r.changed) + " new or changed), " +
            std::to_string(r.patches) + " patches" +
            (r.oversized ? " (" + std::to_string(r.oversized) + " over 60% of their file left out)" : "") +
            ", " + std::to_string(r.removed) + " files of older releases removed" +
            (r.action.empty() ? std::string()
                              : "; snapshot " + std::to_string(r.sequence) + " of " + o.channel + ": " + released +
                                    " " + r.action + (o.rollout ? " at " + Snapshot::ShareText(*o.rollout) + "%" : "")));
        return 0;
    } catch (const std::exception& e) {
        // Every stage reports by exception, so this one place prints the message and gives the
        // exit code.
        std::fprintf(stderr, "quarzel publish: %s\n", e.what());
        return 1;
    }
}

}  // namespace Quarzel::Tools
