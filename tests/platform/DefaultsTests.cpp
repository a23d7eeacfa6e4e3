/*
 * Exercises a key/value store kept in a JSON file: typed round trips, reads of absent or
 * mismatched values, recovery from a corrupt file, and the writing of changes to disk. A typical
 * test builds a store on a file in a fresh TempDir, sets values, then flushes or destroys the
 * store before a second store or a plain parse reads the file, because the first store can answer
 * from memory. Two tests use another process: one spawns this same binary filtered to the reader
 * test, the other forks a child and kills it. The standard and suite stores are reached through
 * static accessors and use the config folder instead of a TempDir.
 */
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>
#include <nlohmann/json.hpp>

namespace defaultsTests {

using nlohmann::json;
using penvarro::platform::Defaults;
using penvarro::platform::LogCapture;
using penvarro::platform::Paths;
using penvarro::test::TempDir;

TEST(Defaults, RoundTripsEveryTypeThroughTheFile) {
    TempDir dir;
    auto file = dir / "defaults.json";
    // A zero byte and 255 are included because handling the data as text would cut it short at the
    // zero or meet invalid UTF-8.
    Defaults::Bytes bytes{0, 1, 2, 255, 'a'};
    {
        // No flush is called in this scope, so the second store finds only what the first had
        // written by the time it was destroyed.
        Defaults d(file);
        d.set("bool", true);
        d.set("int", 42);
        // The shift is done in 64 bits: 2^40 is 1099511627776, too large for a 32-bit int.
        d.set("big", std::int64_t{1} << 40);
        d.set("double", 0.25);
        d.set("string", "héllo");
        d.set("data", bytes);
        // JSON has no byte type, so bytes nested in an array or object must be wrapped by
        // dataValue and unwrapped later by bytesFromValue; only a top-level value goes through set
        // and dataForKey directly.
        d.set("array", json::array({1, "two", Defaults::dataValue(bytes)}));
        d.set("dict", json{{"k", json::array({true})}, {"d", Defaults::dataValue({9})}});
        d.set("strings", json::array({"a", "b"}));
    }
    Defaults d(file);
    EXPECT_TRUE(d.boolForKey("bool"));
    EXPECT_EQ(d.objectForKey("int"), json(42));
    EXPECT_EQ(d.objectForKey("big"), json(std::int64_t{1} << 40));
    EXPECT_DOUBLE_EQ(d.doubleForKey("double"), 0.25);
    EXPECT_EQ(d.stringForKey("string"), "héllo");
    EXPECT_EQ(d.dataForKey("data"), bytes);
    auto array = d.arrayForKey("array");
    ASSERT_TRUE(array);
    EXPECT_EQ((*array)[1], "two");
    EXPECT_EQ(Defaults::bytesFromValue((*array)[2]), bytes);
    auto dict = d.objectForKey("dict");
    ASSERT_TRUE(dict && dict->is_object());
    EXPECT_EQ((*dict)["k"][0], true);
    EXPECT_EQ(Defaults::bytesFromValue((*dict)["d"]), Defaults::Bytes{9});
    EXPECT_EQ(d.stringArrayForKey("strings"), (std::vector<std::string>{"a", "b"}));
    // This array mixes a number, a string and wrapped bytes. One element that is no string makes
    // the whole read come back empty, rather than returning just "two".
    EXPECT_FALSE(d.stringArrayForKey("array"));
    EXPECT_EQ(d.keys().size(), 9u);
}

// Absent keys read as false and 0.0 through the bool and double getters, and as an empty optional
// through the others. Numbers and text convert both ways, "12" to 12.0 and 7 to "7", but text
// becomes neither bytes, an array nor true.
TEST(Defaults, AbsentAndMismatchedValues) {
    TempDir dir;
    Defaults d(dir / "d.json");
    EXPECT_FALSE(d.boolForKey("none"));
    EXPECT_EQ(d.doubleForKey("none"), 0.0);
    EXPECT_FALSE(d.stringForKey("none"));
    EXPECT_FALSE(d.dataForKey("none"));
    EXPECT_FALSE(d.objectForKey("none"));
    d.set("s", "12");
    d.set("n", 7);
    d.set("data", Defaults::Bytes{1});
    EXPECT_EQ(d.doubleForKey("s"), 12.0);
    EXPECT_EQ(d.stringForKey("n"), "7");
    EXPECT_FALSE(d.arrayForKey("s"));
    EXPECT_FALSE(d.dataForKey("s"));
    EXPECT_FALSE(d.boolForKey("s"));
}

TEST(Defaults, RemoveAndNullValuesDeleteKeys) {
    TempDir dir;
    Defaults d(dir / "d.json");
    d.set("a", 1);
    d.set("b", 2);
    d.remove("a");
    // A default-constructed json is null, and storing null removes the key just as remove does.
    d.set("b", json());
    d.flush();
    Defaults again(dir / "d.json");
    EXPECT_TRUE(again.keys().empty());
}

TEST(Defaults, CorruptFileIsMovedAsideAndReadsAsEmpty) {
    // The three contents fail in different ways: broken syntax, valid JSON whose root is not an
    // object, and no text at all.
    for (std::string content : {"{not json", "[1, 2]", ""}) {
        TempDir dir;
        auto file = dir.write("d.json", content);
        // The capture starts before the store exists, so the message is caught whether the file is
        // loaded by the constructor or by the first read.
        LogCapture capture;
        Defaults d(file);
        EXPECT_FALSE(d.objectForKey("x"));
        EXPECT_TRUE(d.keys().empty());
        int aside = 0;
        for (auto& e : std::filesystem::directory_iterator(dir.path())) {
            // The name is matched by prefix since its ending varies, and the bytes are compared so
            // that a user's damaged file stays recoverable.
            if (e.path().filename().string().starts_with("d.json.corrupt-")) {
                ++aside;
                EXPECT_EQ(penvarro::test::readFile(e.path()), content);
            }
        }
        EXPECT_EQ(aside, 1) << content;
        EXPECT_TRUE(capture.contains("moved aside"));
        // Moving the file aside leaves its old path free, so the same store can go on and write a
        // new file there.
        d.set("x", 1);
        d.flush();
        EXPECT_EQ(Defaults(file).objectForKey("x"), json(1));
    }
}

TEST(Defaults, StandardAndSuiteFilesLiveInTheConfigFolder) {
    Defaults::standard().set("standardKey", "v");
    Defaults::suite("group.com.penvarro").set("suiteKey", 1);
    // Comparing addresses shows that one suite name yields one store object, so callers share its
    // values.
    EXPECT_EQ(&Defaults::suite("group.com.penvarro"), &Defaults::suite("group.com.penvarro"));
    Defaults::standard().flush();
    Defaults::suite("group.com.penvarro").flush();
    auto standard = json::parse(penvarro::test::readFile(Paths::configDir() / "defaults.json"));
    auto suite = json::parse(penvarro::test::readFile(Paths::configDir() / "group.com.penvarro.json"));
    EXPECT_EQ(standard["standardKey"], "v");
    EXPECT_EQ(suite["suiteKey"], 1);
    EXPECT_FALSE(suite.contains("standardKey"));
    // A suite name becomes a file name in the config folder, so names that are empty or climb to a
    // parent folder throw instead of selecting a file.
    EXPECT_THROW(Defaults::suite("../escape"), std::invalid_argument);
    EXPECT_THROW(Defaults::suite(""), std::invalid_argument);
    EXPECT_THROW(Defaults::suite(".."), std::invalid_argument);
}

TEST(Defaults, AStoreOpenedLaterSeesAnotherWriter) {
    TempDir dir;
    Defaults a(dir / "d.json"), b(dir / "d.json");
    // This read makes the first store take in the missing file before the other one writes, which
    // the cached read further down depends on.
    EXPECT_FALSE(a.objectForKey("k"));
    b.set("k", 4);
    b.flush();
    EXPECT_FALSE(a.objectForKey("k")); // cached
    EXPECT_EQ(Defaults(dir / "d.json").objectForKey("k"), json(4));
}

// Runs in a child process (see the test below): reads the file over and over and fails when a
// read ever sees anything but a complete JSON object.
TEST(DefaultsReaderProcess, ReadsOnlyWholeFiles) {
    // The variable is set only for the spawned child, so an ordinary run of the whole suite skips
    // this test.
    const char* file = std::getenv("PENVARRO_DEFAULTS_READER");
    if (!file) GTEST_SKIP() << "runs only as the reader child";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int reads = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text = penvarro::test::readFile(file);
        // Passing false turns off parse exceptions; malformed text gives a discarded value, which
        // the assertion can report along with the start of the text.
        auto parsed = json::parse(text, nullptr, false);
        ASSERT_TRUE(!parsed.is_discarded() && parsed.is_object() && parsed.contains("counter"))
            << "torn read: " << text.substr(0, 80);
        ++reads;
    }
    // Without this check, a loop that never ran would pass without having read anything.
    EXPECT_GT(reads, 0);
}

TEST(Defaults, AnotherProcessSeesOldOrNewContent) {
    TempDir dir;
    auto file = dir / "d.json";
    Defaults d(file);
    // A large value makes a torn write easy to see.
    d.set("payload", std::string(200000, 'x'));
    d.set("counter", 0);
    d.flush(); // the reader expects a file from its first read

    // The first entry is a placeholder, replaced below by the resolved path of the running binary.
    gchar* argv[] = {const_cast<gchar*>("/proc/self/exe"),
                     const_cast<gchar*>("--gtest_filter=DefaultsReaderProcess.ReadsOnlyWholeFiles"), nullptr};
    // g_environ_setenv takes over the copied environment and returns the list to use from then on.
    // The variable reaches the child without changing this process, and g_strfreev releases the
    // list after the spawn.
    gchar** envp = g_environ_setenv(g_get_environ(), "PENVARRO_DEFAULTS_READER", file.c_str(), TRUE);
    GPid pid;
    GError* error = nullptr;
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    argv[0] = self.data();
    // G_SPAWN_DO_NOT_REAP_CHILD leaves the exit status to be collected by the child watch below,
    // which needs it.
    ASSERT_TRUE(g_spawn_async(nullptr, argv, envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &error))
        << (error ? error->message : "");
    g_strfreev(envp);

    int status = -1;
    bool done = false;
    // The watch callback captures nothing, as a C function pointer requires, so it reaches these
    // locals through a pointer. They must stay alive until it has run.
    std::pair<int*, bool*> watch(&status, &done);
    g_child_watch_add(
        pid,
        [](GPid, gint st, gpointer data) {
            auto* p = static_cast<std::pair<int*, bool*>*>(data);
            *p->first = st;
            *p->second = true;
        },
        &watch);
    int counter = 1;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < until) {
        d.set("counter", counter++);
        // FALSE keeps the iteration from blocking, so the loop goes on changing the file while the
        // child watch still gets its turn.
        g_main_context_iteration(nullptr, FALSE);
    }
    ASSERT_TRUE(penvarro::test::runMainLoopUntil([&] { return done; }));
    // The check succeeds only for a normal exit with code 0. A failed assertion in the reader
    // makes its process exit with another code, which is how a torn read gets back here.
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "reader saw a partial file";
    // The counter starts at 1, so a value above 10 means at least ten changes were made while the
    // reader ran.
    EXPECT_GT(counter, 10);
}

TEST(Defaults, SetAcceptsAnyJsonValue) {
    TempDir dir;
    Defaults d(dir / "d.json");
    d.set("size", std::size_t{3});
    d.set("names", std::vector<std::string>{"x", "y"});
    d.set("flag", false);
    // 0.5 is exact in binary, so widening the float to a double leaves it unchanged; 0.1f would
    // not equal 0.1.
    d.set("ratio", 0.5f);
    EXPECT_EQ(d.objectForKey("size"), json(3));
    EXPECT_EQ(d.stringArrayForKey("names"), (std::vector<std::string>{"x", "y"}));
    EXPECT_FALSE(d.boolForKey("flag"));
    // A stored false and an absent key look alike through boolForKey; objectForKey tells them
    // apart.
    EXPECT_TRUE(d.objectForKey("flag").has_value());
    EXPECT_DOUBLE_EQ(d.doubleForKey("ratio"), 0.5);
}

TEST(DefaultsInvalidText, ANonUtf8ValueIsRefusedAndTheStoreKeepsWorking) {
    penvarro::test::TempDir dir;
    auto file = dir.path() / "store.json";
    penvarro::platform::Defaults store(file);
    // A lone 0xE9 byte is not valid UTF-8, and the JSON library's dump throws on such text by
    // default, so one stored value of this kind could block writing the whole file.
    store.set("bad", std::string("caf\xe9"));
    EXPECT_FALSE(store.objectForKey("bad"));
    store.set(std::string("k\xff"), 1);
    store.set("good", 2);
    EXPECT_EQ(store.objectForKey("good"), json(2));
    store.flush();
    penvarro::platform::Defaults reread(file);
    EXPECT_EQ(reread.objectForKey("good"), json(2));
    EXPECT_FALSE(reread.objectForKey("bad"));
}

TEST(Defaults, NumbersOutsideEveryIntegerReadAsDoubles) {
    TempDir dir;
    // A hand-edited file may hold numbers no 64-bit integer can represent.
    auto file = dir.write("d.json", R"({"huge": 1e300, "tiny": -1e300, "unsigned": 18446744073709551615,
        "nanText": "nan", "infText": "inf", "fraction": -2.75, "word": "ten"})");
    Defaults d(file);
    EXPECT_DOUBLE_EQ(d.doubleForKey("huge"), 1e300);
    EXPECT_DOUBLE_EQ(d.doubleForKey("tiny"), -1e300);
    // This is 2^64 - 1, above the signed 64-bit maximum. As a double it rounds to 2^64, and so
    // does the literal compared with it.
    EXPECT_DOUBLE_EQ(d.doubleForKey("unsigned"), 18446744073709551615.0);
    // NaN never equals itself, so an equality check would fail even on the right result.
    EXPECT_TRUE(std::isnan(d.doubleForKey("nanText")));
    EXPECT_EQ(d.doubleForKey("infText"), std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(d.doubleForKey("fraction"), -2.75);
    EXPECT_EQ(d.doubleForKey("word"), 0.0);
    EXPECT_EQ(d.stringForKey("fraction"), "-2.75");
}

TEST(DefaultsWriter, ABurstOfSetsFromSeveralThreadsEndsWithTheLastValuesOnDisk) {
    TempDir dir;
    auto file = dir / "d.json";
    Defaults d(file);
    constexpr int threads = 4, sets = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is copied because the loop variable changes; the store is shared by
        // reference and outlives the joined threads.
        workers.emplace_back([&d, t] {
            for (int i = 0; i < sets; ++i) d.set("key" + std::to_string(t), i);
        });
    }
    for (auto& w : workers) w.join();
    d.set("shared", "last");
    d.flush();
    auto onDisk = json::parse(penvarro::test::readFile(file));
    // One thread owns each key, so its last value is certain whatever the interleaving: i stops at
    // 199.
    for (int t = 0; t < threads; ++t) EXPECT_EQ(onDisk["key" + std::to_string(t)], sets - 1) << t;
    EXPECT_EQ(onDisk["shared"], "last");
    // No temporary file is left beside it.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(DefaultsWriter, AStoreDestroyedRightAfterASetHasWrittenIt) {
    TempDir dir;
    // The folder "sub" does not exist yet, so the store has to create it before writing.
    auto file = dir / "sub" / "d.json";
    {
        Defaults d(file);
        d.set("first", 1);
        d.set("last", "written");
    }
    EXPECT_EQ(json::parse(penvarro::test::readFile(file)), (json{{"first", 1}, {"last", "written"}}));
}

// A program killed after a change (no flush, no store destroyed) has the change on disk once
// the writer had its turn: nothing waits for the program's end or for a later change.
TEST(DefaultsWriter, AChangeReachesTheDiskWithoutAFlushAndOutlivesAKill) {
    TempDir dir;
    const auto file = dir / "d.json";
    const pid_t child = ::fork();
    if (child == 0) {
        // The store is built after the fork because a child process keeps only the thread that
        // called fork.
        auto* d = new Defaults(file); // never destroyed: the kill ends the process
        d->set("theme", "dark");
        for (;;) ::pause();
    }
    ASSERT_GT(child, 0);
    const bool written = penvarro::test::runMainLoopUntil([&] {
        std::error_code ec;
        // Polling starts before the child has written, so a missing or unparsable file means try
        // again, not failure.
        if (!std::filesystem::exists(file, ec)) return false;
        auto value = json::parse(penvarro::test::readFile(file), nullptr, false);
        return !value.is_discarded() && value == json{{"theme", "dark"}};
    });
    ::kill(child, SIGKILL);
    // The child is reaped before the assertion, so a failed test leaves no process behind.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(written) << "the change never reached the disk";
    EXPECT_EQ(json::parse(penvarro::test::readFile(file)), (json{{"theme", "dark"}}));
}

TEST(DefaultsWriter, AReadOnlyStoreNeverWrites) {
    TempDir dir;
    auto file = dir.write("d.json", R"({"k": 1})");
    {
        // Changes to this store show up in its own reads. Ending the scope before the file is
        // compared gives both the flush and the destructor a chance to write.
        auto store = Defaults::openReadOnly(file);
        store->set("k", 2);
        store->set("other", true);
        EXPECT_EQ(store->objectForKey("k"), json(2));
        store->flush();
    }
    EXPECT_EQ(penvarro::test::readFile(file), R"({"k": 1})");
}

TEST(DefaultsWriter, AFailedWriteIsLoggedAndLaterSetsStillWork) {
    TempDir dir;
    // The store's folder is a plain file, so no write can succeed (even as root).
    auto blocker = dir.write("blocker", "not a folder");
    Defaults d(blocker / "d.json");
    LogCapture capture;
    d.set("k", 1);
    d.flush();
    EXPECT_TRUE(capture.contains("Cannot create temporary defaults file"));
    d.set("k", 2);
    d.flush();
    // A failed write does not roll the value back; memory holds the newest one for a later
    // attempt.
    EXPECT_EQ(d.objectForKey("k"), json(2));
    EXPECT_FALSE(std::filesystem::exists(blocker / "d.json")) << "the file was never written";

    // Once the folder can be made, the next set writes everything stored.
    std::filesystem::remove(blocker);
    d.set("k", 3);
    d.set("j", 4);
    d.flush();
    EXPECT_EQ(json::parse(penvarro::test::readFile(blocker / "d.json")), (json{{"j", 4}, {"k", 3}}));
}

} // namespace defaultsTests
