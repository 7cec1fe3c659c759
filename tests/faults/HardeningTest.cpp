// The update under the faults a hostile or broken server and a tampered disk bring, through the executable:
// answers too large to hold (a compressed bomb, a list that never ends, a huge configuration) under a phone's
// address space, links planted in the cache folder, names the host reserves, names that are not plain path
// characters or are as long as the file system allows, a resume on a nearly full disk, and sequence numbers
// at the edge of their range. Each faulty launch must end as documented with the host running on; a healthy
// launch then recovers.
#include <sys/statvfs.h>

#include "tests/faults/FaultMatrix.h"

namespace FaultTest {
namespace {

// A phone's address space: the oversized answers must fail cleanly inside it.
constexpr const char* kPhoneAddressSpace = "prlimit --as=1610612736 -- ";

// AddressSanitizer reserves terabytes of address space up front: its build runs the same cases unlimited.
bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

class Hardening : public FaultMatrix {
protected:
    // A launch inside a phone's address space (where the build allows it).
    Outcome LaunchOnAPhone(long frames = 400) {
        return Launch(Sanitized() ? "" : kPhoneAddressSpace, frames);
    }

    static uint64_t FreeBytes(const fs::path& folder) {
        struct statvfs info {};
        ::statvfs(folder.c_str(), &info);
        return uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
    }
};

// Answers too large to hold: each fails the fetch with the cap's message, the host runs its frames to the
// end (no abort), nothing is logged whole, and the next healthy launch starts the game.
TEST_F(Hardening, OversizedAnswersFailCleanlyInsideAPhonesAddressSpace) {
    Pack();
    // 1 GiB of zeros, compressed to about a megabyte, stored as the list and sent as gzip.
    const fs::path bomb = platform() / "version.txt.bomb";
    ASSERT_EQ(std::system(("head -c 1073741824 /dev/zero | gzip -1 > " + bomb.string()).c_str()), 0);
    struct Case {
        const char* what;
        std::string faults;
        const char* logged;
    } cases[] = {
        {"a compressed list that unpacks to 1 GiB",
         R"([{"path": "/android/version.txt", "content_encoding": "gzip"}])", "Failed to load version file"},
        {"a list that never ends", R"([{"path": "/android/version.txt", "endless": true}])",
         "Failed to load version file"},
        {"a configuration of 2 MiB",
         R"([{"path": "/config/*", "body": ")" + std::string(2u << 20, 'c') + "\"}]",
         "Failed to load config file"},
    };
    const std::string list = ReadAll(platform() / "version.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what).starts_with("a compressed"))
            fs::copy_file(bomb, platform() / "version.txt", fs::copy_options::overwrite_existing);
        Faults(c.faults);
        Outcome r = LaunchOnAPhone();
        EXPECT_EQ(r.status, 0) << "the host ends its frames as it would have: " << r.log.substr(0, 4000);
        EXPECT_NE(r.log.find(c.logged), std::string::npos) << r.log.substr(0, 4000);
        EXPECT_NE(r.log.find("bytes a request may keep in memory"), std::string::npos)
            << r.log.substr(0, 4000);
        EXPECT_EQ(r.log.find("terminate called"), std::string::npos);
        EXPECT_EQ(r.log.find("App Startup..."), std::string::npos);
        // Retried every 3 s of game time, and each try logs a few lines, never the answer.
        EXPECT_LT(r.log.size(), 200000u);
        WriteAll(platform() / "version.txt", list);
        CheckInvariants("after the oversized answer");
        Recover(Sanitized() ? "" : kPhoneAddressSpace);
        fs::remove_all(data() / "cache");
        fs::remove(data() / "prefs.json");
    }
    fs::remove(bomb);
}

// A configuration that is large but under its cap is used, and logged shortened.
TEST_F(Hardening, ALargeConfigurationIsLoggedShortened) {
    Pack();
    const fs::path config = dir / "out" / "server" / "config" / "1.0.0" / "config.txt";
    std::string padded = ReadAll(config);
    for (int i = 0; i < 10000; ++i) padded += "NOTE_" + std::to_string(i) + "=" + std::string(40, 'n') + "\n";
    WriteAll(config, padded);
    Outcome r = Launch();
    EXPECT_NE(r.log.find("App Startup..."), std::string::npos) << r.log.substr(0, 4000);
    EXPECT_NE(r.log.find("bytes in all)"), std::string::npos);
    EXPECT_EQ(r.log.find("NOTE_9999="), std::string::npos) << "the configuration is not logged whole";
    CheckInvariants("after the large configuration");
}

// Links planted where the host writes its partial downloads (and their info, and a listed file): removed,
// never written or read through; what they point at stays as it was, and the file is fetched whole.
TEST_F(Hardening, LinksInTheCacheFolderAreNeverWrittenThrough) {
    Pack();
    const std::string big = ReadAll(platform() / "big.bin");
    WriteAll(dir / "victim.bin", "victim");
    // An info that would vouch for the victim's bytes as the first bytes of big.bin, were it followed.
    WriteAll(dir / "victim.info", "list=version.txt\nmd5=" + Quarzel::Util::md5(big) +
                                      "\nsize=" + std::to_string(big.size()) + "\nvalidator=\"x\"\n");
    fs::create_directories(cache());
    fs::create_symlink(dir / "victim.bin", cache() / "big.bin.partial");
    fs::create_symlink(dir / "victim.info", cache() / "big.bin.partial-info");
    fs::create_symlink(dir / "victim.bin", cache() / "extra0.ab");
    Recover();
    EXPECT_EQ(ReadAll(dir / "victim.bin"), "victim");
    EXPECT_NE(ReadAll(dir / "victim.info").find("list=version.txt"), std::string::npos);
    for (const char* name : {"big.bin", "extra0.ab"}) {
        EXPECT_FALSE(fs::is_symlink(cache() / name)) << name;
        EXPECT_EQ(Quarzel::Util::md5file((cache() / name).string()),
                  Quarzel::Util::md5(ReadAll(platform() / name)))
            << name;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache() / "big.bin.partial")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache() / "big.bin.partial-info")));
}

// Names the host keeps for its own files, listed by a server: refused like unsafe names, never fetched,
// and the game starts (the rest of the list is fine) on this launch and the next.
TEST_F(Hardening, NamesTheHostReservesAreRefusedInAList) {
    Pack();
    std::string list = ReadAll(platform() / "version.txt");
    const char* reserved[] = {"a.ab.tmp-Xy12Z9", "b.ab.tmp-42-17", "c.ab.partial", "d.ab.partial-info",
                              "sub/e.ab.partial"};
    for (const char* name : reserved) list += ServerFile(name, std::string("reserved ") + name);
    WriteAll(platform() / "version.txt", list);
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch);
        Outcome r = Launch();
        EXPECT_NE(r.log.find("App Startup..."), std::string::npos) << r.log;
        EXPECT_NE(r.log.find("the host reserves the name for its own files"), std::string::npos) << r.log;
        CheckInvariants("after a list with reserved names");
    }
    for (const char* name : reserved)
        EXPECT_EQ(server.RequestCount("/android/" + std::string(name)), 0u) << name;
}

// Names with bytes that are not path characters reach the server as their own bytes; names as long as the
// file system allows get temporary and partial names that fit, and a large one resumes after a cut.
TEST_F(Hardening, ListedNamesAreEncodedAndLongNamesFit) {
    Pack();
    const std::string longSmall = std::string(250, 's') + ".ab";
    const std::string longBig = std::string(251, 'b') + ".bin";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"with space.bin", "space"},      {"pct%41.bin", "percent"},
        {"q?mark.bin", "query"},          {"hash#tag.bin", "fragment"},
        {"plus+and&eq=.bin", "subs"},     {"ünïcode.bin", "utf-8"},
        {longSmall, "a long small name"}, {longBig, std::string(3u << 20, 'L')},
    };
    std::string list = ReadAll(platform() / "version.txt");
    for (const auto& [name, body] : files) list += ServerFile(name, body);
    WriteAll(platform() / "version.txt", list);
    // The large long-named file is cut off once: its partial download (a shortened name) is resumed.
    Faults(R"([{"path": "/android/)" + longBig + R"(", "drop_after": 2000000, "times": 1}])");
    Outcome cut = Launch();
    EXPECT_NE(cut.log.find("update stop."), std::string::npos) << cut.log;
    EXPECT_EQ(cut.log.find("File name too long"), std::string::npos) << cut.log;
    bool partial = false;
    for (auto& e : fs::directory_iterator(cache()))
        partial = partial || e.path().filename().string().ends_with(".partial");
    EXPECT_TRUE(partial) << "the cut-off download is kept to be resumed";
    CheckInvariants("after the cut");
    const uint64_t before = server.BytesSent();
    Recover();
    EXPECT_LT(server.BytesSent() - before, (3u << 20) - 1000000u) << "resumed, not fetched again whole";
    for (const auto& [name, body] : files) {
        EXPECT_EQ(ReadAll(cache() / name), body) << name;
        EXPECT_GE(server.RequestCount("/android/" + name), 1u) << name;
    }
}

// A resume that fits is not refused: the free-space check counts what is still to fetch, not the whole
// size of a file whose partial download is on the disk (a size-limited file system: needs root).
TEST_F(Hardening, AResumeThatFitsTheDiskGoesAhead) {
    Pack();
    if (::geteuid() != 0 || ::mount("tmpfs", data().c_str(), "tmpfs", 0, "size=15m") != 0)
        GTEST_SKIP() << "no size-limited file system can be mounted here";
    mounted = true;
    WriteAll(data() / "keep.txt", "keep");
    Faults(R"([{"path": "/android/big.bin", "stall_after": 6500000, "stall_ms": 30000}])");
    Outcome killed = LaunchAndSignal(SIGKILL, [this](const std::string&) {
        std::error_code ec;
        return fs::file_size(cache() / "big.bin.partial", ec) >= 6400000 && !ec;
    });
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.log;
    // The whole list would not fit with the margin any more; what is left to fetch does.
    std::error_code ec;
    const uint64_t whole = 8u << 20, margin = 4u << 20, free = FreeBytes(data());
    const uint64_t kept = fs::file_size(cache() / "big.bin.partial", ec);
    ASSERT_LT(free, whole + margin);
    ASSERT_GE(free, whole - kept + 100000 + margin);
    Recover();
    EXPECT_EQ(ReadAll(cache() / "big.bin"), ReadAll(platform() / "big.bin"));
}

// Sequence numbers in one range for the packer and the host: the packer refuses what the host cannot read
// (and a default that would run past the end), the host reads the highest one, and a signature file with an
// expiry past any range is refused before anything overflows.
TEST_F(Hardening, SequenceNumbersStayInTheRangeBothSidesRead) {
    const fs::path key = dir / "key.pem";
    ASSERT_EQ(
        std::system(("openssl genpkey -algorithm ed25519 -out " + key.string() + " 2>/dev/null").c_str()), 0);
    const std::string pack = quarzel + " pack " + QZ_SOURCE_DIR + "/tests/fixtures/game --out " +
                             (dir / "out").string() + " --server " + server.address() + " --sign-key " +
                             key.string();
    Outcome over = Shell(pack + " --sequence 9223372036854775808");
    EXPECT_NE(over.status, 0);
    EXPECT_NE(over.log.find("--sequence"), std::string::npos) << over.log;
    Outcome highest = Shell(pack + " --sequence 9223372036854775807");
    ASSERT_EQ(highest.status, 0) << highest.log;
    Outcome next = Shell(pack);
    EXPECT_NE(next.status, 0) << "the default would be one past the end: " << next.log;
    EXPECT_NE(next.log.find("highest sequence number"), std::string::npos) << next.log;
    // The host reads the highest number.
    Outcome started = Launch();
    EXPECT_NE(started.log.find("App Startup..."), std::string::npos) << started.log;
    // A forged signature file: an expiry of 20 digits, and a signature file too large to be one.
    const std::string signature = ReadAll(platform() / "version.txt.sig");
    const std::string line = signature.substr(signature.find("signature="));
    for (const std::string& forged : {"sequence=9223372036854775807\nexpires=9999999999999999999\n" + line,
                                      "sequence=18446744073709551616\n" + line,
                                      "sequence=1\n" + std::string(200000, '#') + "\n" + line}) {
        WriteAll(platform() / "version.txt.sig", forged);
        Outcome r = Launch();
        EXPECT_EQ(r.status, 0) << r.log;
        EXPECT_NE(r.log.find("Failed to load version file"), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("App Startup..."), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("runtime error"), std::string::npos) << "undefined behaviour: " << r.log;
    }
    WriteAll(platform() / "version.txt.sig", signature);
    CheckInvariants("after the forged signatures");
}

}  // namespace
}  // namespace FaultTest
