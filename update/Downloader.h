#pragma once
// The network side of the update's download loop. Threads fetch the listed files back to back, claiming
// them in list order: one by default, up to kMaxConnections when the server's configuration asks, each
// with its own reused connection. Each body is streamed into a temporary file beside its target while its
// MD5 and size are taken. The main thread never waits on them: each frame it reads the bytes received so
// far, logs the requests that have begun, and takes the files that have completed, in list order, to
// check them and move them into place (Commit); a file done early waits for those before it.
//
// Under the fixed-step clock the threads go in lockstep with the frames instead: files are begun (their
// addresses logged, their requests counted as pending work) on the main thread, up to N past the last
// one taken, so the next frame waits for them and sees them complete. What lands at which frame does not
// depend on the machine's or the server's speed; a slow server makes a longer frame, not more frames.
//
// By default the fetching stops at the first failed request: nothing after it is requested (with several
// connections, what was already on its way after it is abandoned, never placed). Stop (or the
// destructor) abandons what is in flight and what has not been taken: those temporary files are removed,
// never renamed, so a request made after the flow stopped is never written.
//
// The threads are owned (Engine::Threads) and hand what they did to the main thread through one mailbox:
// that a request began (its address) and how it ended. Only the claiming of files and the lockstep permits
// are shared under a lock.
//
// Large files (kResumeBytes and more) resume: their body goes into "name.partial" beside the target, and
// the server's validator (a strong ETag, else Last-Modified) with the listed MD5 and size into
// "name.partial-info". A cut-off download keeps both; the next attempt asks for the rest with Range and
// If-Range, and starts over when the server answers with the whole file (no range support, or a changed
// file). The result is checked against the list like any other body before it is placed.
//
// With mirrors (Mirrors), a file that one mirror cannot give is asked of the next on the same thread,
// starting at the mirror that last worked, before the main thread hears of a failure; each failover is
// noted for the log (TakeNotes).
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/Mailbox.h"
#include "engine/core/Runtime.h"
#include "engine/core/Threads.h"

namespace Quarzel {

class Mirrors;

class Downloader {
public:
    struct Item {
        std::string address;  // without the "?r=" query: it is added when the request is made
        std::string target;   // the cached file's path
        std::string md5;      // what the body must hash to (from the version file)
        uint64_t size = 0;    // and how long it must be
        std::string root;     // the cache folder: obstacles inside it are cleared before the file is written
        std::string list;     // the version file that lists it: partial downloads are kept per list
        // The same file on the other mirrors, in mirror order (address is the first mirror's).
        std::vector<std::string> mirrors{};
        // "?r=" and the time are added to the address; off for content-addressed names, whose address
        // never serves other bytes (a CDN may keep them).
        bool cacheBust = true;
        // Its failure does not end a batch that stops at failure (a patch: the whole file is fetched
        // instead).
        bool mayFail = false;
    };

    // The files of one batch, compact: a list of 100,000 files costs a few MB, not the hundreds of bytes each
    // would cost spelt out as an Item; operator[] spells one out when it is wanted. Copies share what was
    // added (build the list, then copy it).
    class Items {
    public:
        Items() = default;
        // A list spelt out item by item (tests, tools).
        Items(std::vector<Item> items);  // NOLINT: a vector of items is a list of items
        Items(std::initializer_list<Item> items) : Items(std::vector<Item>(items)) {}
        // Files of one version list, named relative to the server's folder on each mirror (the first is
        // the address, the others the item's mirrors) and the cache folder: the address is the server's
        // folder and the name percent-encoded (ListedName), the target the cache folder and the name, the
        // root the cache folder.
        Items(std::vector<std::string> serverFolders, std::string cacheFolder, std::string list);
        // A list of the same folders and held text as from, without files (a batch's own order of items).
        static Items Like(const Items& from);
        // Keeps text alive for the views AddHeld adds.
        void Hold(std::shared_ptr<const void> text);
        // A file of the version list: name and md5 are views into held text.
        void AddHeld(std::string_view name, std::string_view md5, uint64_t size);
        // The file AddHeld added as entry i is on the servers under path (its content-addressed name, a
        // view into held text): fetched by it, percent-encoded like a name, without the "?r=" query.
        void SetPath(size_t i, std::string_view path);
        // Appends an item spelt out.
        void Add(Item item);
        // Appends entry i of from, a list made by Like(from) or the one it was made from.
        void AddFrom(const Items& from, size_t i);

        size_t size() const;
        bool empty() const { return size() == 0; }
        Item operator[](size_t i) const;
        // The name as listed (for a list spelt out: the target).
        std::string name(size_t i) const;
        uint64_t itemSize(size_t i) const;
        // Its failure does not end a batch that stops at failure (Item::mayFail).
        bool mayFail(size_t i) const;

    private:
        struct Listed {
            std::string_view name, md5;
            uint64_t size;
        };
        struct Data {
            std::vector<Item> spelt;
            std::vector<std::string> serverFolders;
            std::string cacheFolder, list;
            std::deque<Listed> listed;  // in blocks: a long list grows without copies or slack
            // A listed file's content-addressed path, by its place in listed; empty until one is set.
            std::vector<std::string_view> paths;
            // Empty: the spelt items come first, then the listed files. Otherwise entry i is the listed file
            // order[i], or with kSpelt set the spelt item.
            std::vector<uint32_t> order;
            std::vector<std::shared_ptr<const void>> held;
        };
        static constexpr uint32_t kSpelt = 1u << 31;
        Data& Own();
        // Where entry i is: spelt (true) or listed, and its place there.
        std::pair<bool, size_t> Locate(size_t i) const;
        Item Spell(size_t listed) const;
        std::shared_ptr<Data> mData;
    };

    // Files of at least this size are downloaded resumably.
    static constexpr uint64_t kResumeBytes = 1u << 20;
    // "name.partial" and "name.partial-info" beside the target (a long name shortened so both fit the file
    // system: Engine::Files::SiblingPath); the info's path is always the partial's with "-info" added.
    static std::string PartialPath(const std::string& target);
    static std::string PartialInfoPath(const std::string& target);
    // The bytes of item's partial download that a resume would keep (its info names this list entry); 0
    // when there are none. What is still to fetch is the rest.
    static uint64_t ResumableBytes(const Item& item);
    // Removes, inside root, the partial downloads of list that no item of wanted can resume (the list
    // changed, the file is complete or no longer listed), partial files without their info, and links
    // under those names; never what a download of this process is writing. Returns the paths removed.
    // Walks the folder tree: call it off the main thread (Engine::BackgroundJob). Stops early on stop.
    // spare: a folder inside root that is left alone (the delivery store's, judged once the patches are
    // known).
    static std::vector<std::string> PrunePartials(const std::string& root, const std::string& list,
                                                  const Items& wanted, std::stop_token stop = {},
                                                  const std::string& spare = {});

    // The fate of one listed file, complete once ready is set.
    struct Outcome {
        bool ready = false;
        bool failed = false;
        std::string url;    // the address as requested, with its query
        std::string error;  // the request's error, or what the body got wrong
        std::string tempPath;
        uint64_t bytes = 0;
        std::string md5;
        bool partial = false;     // tempPath is the item's partial file (its info beside it)
        uint64_t resumedAt = 0;   // bytes already on disk that the request did not fetch again
    };

    static constexpr size_t kMaxConnections = 16;

    // Starts fetching at once. Connect and stall time-outs come from the engine's web settings. With
    // stopAtFailure false a failed request is followed by the next one (the patch channel's way).
    // connections (1 to kMaxConnections) files are fetched at once, each thread over its own reused
    // connection, claiming the files in list order.
    // With mirrors, a file that fails on one is asked of the next (from the one that last worked on), each
    // failover noted (TakeNotes).
    explicit Downloader(Items items, bool stopAtFailure = true, size_t connections = 1,
                        std::shared_ptr<Mirrors> mirrors = nullptr);
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    size_t size() const { return mItems.size(); }
    Item item(size_t i) const { return mItems[i]; }
    // Body bytes received over every request so far (in lockstep: over the files taken complete so far).
    uint64_t ReceivedBytes() const;
    // How many requests have begun (their addresses are readable with Url until they are committed).
    size_t StartedCount();
    std::string Url(size_t i);
    // A copy of the outcome of item i (ready is false while it is still on its way). In lockstep an item
    // is ready from the frame after the one it was begun in (never sooner, however quick the server),
    // and taking the newest ready item begins the next one.
    Outcome Take(size_t i);
    // Checks item i's body against its version-file entry and renames it over its target; false (with
    // why) when the body does not match or cannot be moved. The temporary file is gone either way, and so is
    // what the downloader knew of the item (a long list keeps only the files on their way).
    bool Commit(size_t i, std::string& why);
    // Abandons everything not committed yet; waits for the threads to end.
    void Stop();
    // The failovers to another mirror since the last call, one log line each, in the order they happened.
    std::vector<std::string> TakeNotes();
    // Item's address on mirror m, with "?r=" and the time when it is cache-busted.
    static std::string UrlOf(const Item& item, size_t mirror);

    // The request settings every thread uses (from the engine's web settings).
    struct Settings {
        long connectTimeoutMs = 0;
        double stallSeconds = 0;
        long lowSpeedBytes = 0;
        long lowSpeedSeconds = 0;
    };

private:
    // Lockstep: a file the threads may fetch, with its address and the pending work that waits for it.
    struct Permission {
        std::string url;
        Engine::PendingWork work;
    };
    // What a thread hands to the main thread: a request begun (its address), or a file's outcome.
    struct Report {
        size_t index = 0;
        bool begun = false;
        Outcome outcome;
        std::string note;  // a failover (neither begun nor an outcome)
    };

    void Run(std::stop_token stop);
    // Claims the next file for a thread, in list order; false when there is none left for it.
    bool Claim(std::stop_token& stop, size_t& i, Outcome& out, Engine::PendingWork& work);
    // Records a thread's outcome of file i and hands it over; the frames waiting for it may go on.
    void Settle(size_t i, Outcome out, bool ok, Engine::PendingWork work);
    // Lockstep: lets a thread fetch item i, as pending work begun now. mMutex held.
    void Permit(size_t i);
    // Main thread: takes the reports posted so far into mOutcomes and mStarted.
    void Collect();
    // A thread: fetches item i from the mirror that last worked, then from each next one until one gives it.
    bool Fetch(size_t i, Outcome& out, Engine::PendingWork& work, std::stop_token stop, void* easy);

    Items mItems;
    Settings mSettings;
    // Main thread only. The outcomes of the files on their way, dropped once committed: a long list costs
    // memory only for those.
    std::unordered_map<size_t, Outcome> mOutcomes;
    std::vector<bool> mCommitted;
    std::vector<bool> mCounted;                     // lockstep: taken complete and counted in mSettledBytes
    std::unordered_map<size_t, long> mPermitFrame;  // lockstep: the frame each permitted item was begun in
    uint64_t mSettledBytes = 0;                     // lockstep: bytes of the files taken complete
    size_t mStarted = 0;
    bool mStopped = false;
    std::vector<std::string> mNotes;
    std::shared_ptr<Mirrors> mMirrors;
    // Shared with the threads.
    std::shared_ptr<Engine::Mailbox<Report>> mReports = Engine::Mailbox<Report>::Make();
    mutable std::mutex mMutex;
    std::condition_variable_any mPermit;
    size_t mNext = 0;                  // the next file a thread claims; guarded by mMutex
    size_t mFailedAt = SIZE_MAX;       // the first failed file (stopping at failure); guarded
    size_t mPermitted = 0;             // lockstep: items the threads may fetch; guarded
    std::unordered_map<size_t, Permission> mPermits;  // lockstep: permitted items not yet claimed; guarded
    std::atomic<uint64_t> mReceived{0};
    bool mStopAtFailure = true;
    size_t mConnections = 1;
    bool mLockstep = false;
    // Last, so they are joined before anything they use goes away.
    std::vector<Engine::OwnedThread> mThreads;
};

}  // namespace Quarzel
