// Seeded random runs of one document against a second writer on another thread: user edits,
// saves for every reason, answers to the "File Modified Externally" question (now, late or
// never) and reverts, interleaved with writes, replacements, deletions and quiet rewrites of the
// file. Run with PENVARRO_STRESS_SEED=<n> to repeat one run.
#include "PenvarroDocumentTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <random>
#include <sstream>

#include "documents/DocumentFileWriter.h"

namespace documentStressTests {

using namespace penvarro::documents;
using namespace penvarro::documents::testing;
using penvarro::test::readFile;
using penvarro::test::runMainLoopFor;
using penvarro::test::runMainLoopUntil;

namespace {

using Kind = DocumentSaveOutcome::Kind;

// How the other program touches the file.
enum class WriteMethod { inPlace, replaceByRename, remove, sameContent, keepModificationTime };

const char* methodName(WriteMethod method) {
    switch (method) {
    case WriteMethod::inPlace: return "in place";
    case WriteMethod::replaceByRename: return "rename";
    case WriteMethod::remove: return "delete";
    case WriteMethod::sameContent: return "same content";
    case WriteMethod::keepModificationTime: return "keep mtime";
    }
    return "?";
}

// Text with its carriage returns shown, so a message tells line endings apart.
std::string visible(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\r' ? std::string("\\r") : std::string(1, c);
    return out;
}

// The second writer: one thread that runs queued writes, each after its own delay, so they
// land while the main loop and the saves run.
class OtherWriter {
public:
    explicit OtherWriter(std::filesystem::path path) : path_(std::move(path)), thread_([this] { run(); }) {}
    ~OtherWriter() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void enqueue(WriteMethod method, std::string bytes, std::chrono::milliseconds delay) {
        {
            std::lock_guard guard(lock_);
            jobs_.push_back({method, std::move(bytes), delay});
            ++pending_;
        }
        wake_.notify_all();
    }
    bool idle() const { return pending_ == 0; }
    // Counts writes begun: a check that spans no change of this number saw no other writer.
    unsigned started() const { return started_; }

private:
    struct Job {
        WriteMethod method;
        std::string bytes;
        std::chrono::milliseconds delay;
    };

    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [&] { return stopping_ || !jobs_.empty(); });
                if (stopping_ && jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            std::this_thread::sleep_for(job.delay);
            ++started_;
            perform(job);
            --pending_;
        }
    }

    static void writeAll(const std::filesystem::path& path, const std::string& bytes, const char* mode) {
        FILE* f = std::fopen(path.c_str(), mode);
        if (!f) return;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    void perform(const Job& job) {
        switch (job.method) {
        case WriteMethod::inPlace: writeAll(path_, job.bytes, "wb"); break;
        case WriteMethod::replaceByRename: {
            auto temporary = path_.parent_path() / ("." + path_.filename().string() + ".other-tmp");
            writeAll(temporary, job.bytes, "wb");
            std::filesystem::rename(temporary, path_);
            break;
        }
        case WriteMethod::remove: std::filesystem::remove(path_); break;
        case WriteMethod::sameContent: {
            // The bytes already there, written again (only the dates move on).
            std::string current;
            if (FILE* f = std::fopen(path_.c_str(), "rb")) {
                char buffer[4096];
                std::size_t n;
                while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) current.append(buffer, n);
                std::fclose(f);
                writeAll(path_, current, "wb");
            }
            break;
        }
        case WriteMethod::keepModificationTime: {
            // New bytes of the same length, and the old modification time put back.
            struct stat st {};
            if (::stat(path_.c_str(), &st) != 0) break;
            std::string bytes = job.bytes;
            bytes.resize(static_cast<std::size_t>(st.st_size), 'z');
            if (FILE* f = std::fopen(path_.c_str(), "r+b")) {
                std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::fclose(f);
            }
            struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
            ::utimensat(AT_FDCWD, path_.c_str(), times, 0);
            break;
        }
        }
    }

    std::filesystem::path path_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::atomic<int> pending_{0};
    std::atomic<unsigned> started_{0};
    std::thread thread_;
};

// A save refused because the file it was to make had just been made by someone else.
bool madeMeanwhile(const DocumentSaveError& error) {
    const FileError* first = error.fileError()   ? error.fileError()
                             : error.saveError() ? &error.saveError()->underlying()
                                                 : nullptr;
    return first && first->code() == EEXIST;
}

std::uint64_t baseSeed() {
    if (const char* fixed = std::getenv("PENVARRO_STRESS_SEED")) return std::strtoull(fixed, nullptr, 10);
    return static_cast<std::uint64_t>(std::random_device{}()) << 16 ^
           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

struct DocumentStressTests : DocumentFixture {
    std::mt19937_64 rng;
    std::ostringstream trail; // the steps taken, shown on failure

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool chance(int percent) { return pick(100) < percent; }

    std::string randomText(const char* tag) {
        std::string text;
        int lines = 1 + pick(4);
        for (int i = 0; i < lines; ++i) {
            if (i) text += '\n';
            text += tag;
            text += std::to_string(pick(1000));
            text += std::string(static_cast<std::size_t>(pick(12)), static_cast<char>('a' + pick(26)));
        }
        return text;
    }

    bool leftoverTemporaryFiles() {
        for (auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (entry.path().filename().string().find(".penvarro-write-") != std::string::npos) return true;
        }
        return false;
    }

    void runOnce(std::uint64_t seed);
};

// What the test knows of the document: the text the user last saw and whether it holds edits
// not yet saved. The document may change the text only through onExternalChange, and only
// when the text was clean or the user answered "Reload from Disk".
struct Model {
    std::string text;
    bool dirty = false;
    bool reloadAnswered = false; // "Reload from Disk" given and not yet applied or superseded
    bool answerQueued = false;   // an answer was queued for the next question
    bool reloadQueued = false;   // ... and it is "Reload from Disk"
    std::size_t alertsWhenQueued = 0;
    bool reverting = false;
    std::vector<std::string> violations;
};

void DocumentStressTests::runOnce(std::uint64_t seed) {
    rng.seed(seed);
    trail.str("");
    SCOPED_TRACE("seed " + std::to_string(seed) + " (PENVARRO_STRESS_SEED=" + std::to_string(seed) + ")");

    auto path = dir.write("stress-" + std::to_string(seed) + ".md", "start\nline");
    auto document = open(path);
    Model model;
    model.text = *document->contentBuffer().sharedContent();
    document->onExternalChange = [&](const std::string& newText) {
        const bool queuedReloadUsed = model.reloadQueued && alerts->alerts().size() > model.alertsWhenQueued;
        if (model.dirty && !model.reloadAnswered && !queuedReloadUsed && !model.reverting) {
            model.violations.push_back("unsaved text \"" + model.text + "\" replaced by \"" + newText + "\"");
        }
        model.text = newText;
        model.dirty = false;
        model.reloadAnswered = false;
        if (queuedReloadUsed) model.reloadQueued = false;
    };
    runMainLoopFor(30ms);

    OtherWriter writer(path);
    unsigned deliveredWrites = 0; // writes whose notices have certainly been handled
    auto settledNow = [&] {
        auto& coordinator = document->externalChangeCoordinator();
        return writer.idle() && !coordinator.hasPendingDebounce() &&
               (alerts->openCount() > 0 || !coordinator.isReconcilingExternalChange());
    };
    // Lets the writer finish and the folder events arrive, then waits for the checks to end.
    auto quiesce = [&] {
        EXPECT_TRUE(runMainLoopUntil([&] { return writer.idle(); }, 5s)) << "writer hung";
        runMainLoopFor(debounce + 80ms);
        EXPECT_TRUE(runMainLoopUntil(settledNow, 5s)) << "checks never settled\n" << trail.str();
        deliveredWrites = writer.started();
        // A queued answer that a question has taken has been applied by now.
        if (alerts->alerts().size() > model.alertsWhenQueued) model.reloadQueued = false;
    };
    auto checkStep = [&](const char* step) {
        ASSERT_TRUE(model.violations.empty()) << model.violations.front() << "\nsteps:\n" << trail.str();
        ASSERT_EQ(*document->contentBuffer().sharedContent(), model.text)
            << "text changed without the document saying so, after " << step << "\nsteps:\n"
            << trail.str();
        ASSERT_FALSE(leftoverTemporaryFiles()) << "temporary file left after " << step << "\nsteps:\n" << trail.str();
    };
    // The disk holds the document's text in its encoding and line ending.
    auto diskHoldsText = [&]() -> std::optional<std::string> {
        auto state = document->textFileSaveState().snapshot();
        auto bytes = encodeTextForSave(*document->contentBuffer().sharedContent(), state.encoding, state.lineEnding);
        if (!bytes) return "text cannot be encoded";
        if (!std::filesystem::exists(path)) return "file missing";
        auto disk = readFile(path);
        if (disk != *bytes) return "disk holds \"" + visible(disk) + "\" not \"" + visible(*bytes) + "\"";
        return std::nullopt;
    };
    // What a clean document's save leaves alone: the document shows the file's text. Its bytes
    // need not be the document's own encoding (another program may have left a line ending of
    // another kind, such as a lone carriage return at the end, which reads as a line break).
    auto diskShowsText = [&]() -> std::optional<std::string> {
        if (!std::filesystem::exists(path)) return "file missing";
        auto read = readTextFile(FileURL(path));
        if (!read) return "file unreadable";
        if (read->content != *document->contentBuffer().sharedContent())
            return "disk shows \"" + visible(read->content) + "\" not \"" +
                   visible(*document->contentBuffer().sharedContent()) + "\"";
        return std::nullopt;
    };
    // A clean document shows what the disk holds once the change has been delivered.
    auto checkCleanShowsDisk = [&](unsigned writesBefore) {
        // "Reload from Disk" leaves the edited mark to the next save: until then a change asks.
        if (model.dirty || document->isDocumentEdited() || alerts->openCount() > 0 || !writer.idle() ||
            writer.started() != writesBefore) {
            return;
        }
        if (!std::filesystem::exists(path)) return;
        auto read = readTextFile(FileURL(path));
        ASSERT_TRUE(read);
        ASSERT_EQ(*document->contentBuffer().sharedContent(), read->content)
            << "clean document does not show the disk\nsteps:\n"
            << trail.str();
    };

    const SaveReason reasons[] = {SaveReason::manualSave, SaveReason::idleAutosave, SaveReason::focusLostAutosave,
                                  SaveReason::preSwitchSync, SaveReason::terminationSync};
    const WriteMethod methods[] = {WriteMethod::inPlace, WriteMethod::replaceByRename, WriteMethod::remove,
                                   WriteMethod::sameContent, WriteMethod::keepModificationTime};

    const int steps = 40;
    for (int i = 0; i < steps; ++i) {
        const int action = pick(100);
        if (action < 25) {
            model.text = randomText("mine");
            trail << i << ": edit \"" << model.text << "\"\n";
            edit(*document, model.text);
            model.dirty = true;
            checkStep("edit");
        } else if (action < 50) {
            auto reason = reasons[pick(5)];
            trail << i << ": save " << rawValue(reason);
            const unsigned before = writer.started();
            const bool wasDirty = model.dirty;
            const bool wasMissing = document->isFileMissing();
            auto result = save(*document, reason);
            if (!result && wasMissing && (!writer.idle() || writer.started() != before) &&
                madeMeanwhile(result.error())) {
                // The file was gone and the other writer made it again during the save: what it
                // wrote is not overwritten, and the text stays unsaved.
                trail << " (the other writer made the file meanwhile: not overwritten)\n";
                checkStep("save");
                continue;
            }
            ASSERT_TRUE(result) << result.error().description() << "\nsteps:\n" << trail.str();
            trail << " -> " << static_cast<int>(result->kind()) << "\n";
            if (result->kind() == Kind::saved && document->isFileMissing() && !isUserInitiated(reason)) {
                // A file the other writer took away is written again only by a save the user
                // starts: the text stays unsaved.
                trail << " (file taken away: left unwritten)\n";
            } else if (result->kind() == Kind::saved) {
                // Nothing is written for a clean document, which trusts what it last saw of
                // the file: a change not delivered yet (or within the clock tick of the last
                // save, which only its notice reveals) is not its to know.
                const bool unseenWrite = writer.started() != (wasDirty ? before : deliveredWrites);
                if (!unseenWrite && writer.idle() && (wasDirty || std::filesystem::exists(path))) {
                    // A save of an edited text writes it as it is; a clean document's writes nothing.
                    auto problem = wasDirty ? diskHoldsText() : diskShowsText();
                    ASSERT_FALSE(problem) << "save reported saved but " << *problem << "\nsteps:\n" << trail.str();
                }
                model.dirty = false;
            }
            checkStep("save");
        } else if (action < 72) {
            auto method = methods[pick(5)];
            std::string bytes = randomText("theirs");
            if (chance(30)) {
                for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 2)) {
                    bytes.insert(at, "\r");
                }
            }
            auto delay = std::chrono::milliseconds(pick(3) == 0 ? 0 : pick(40));
            trail << i << ": other writer " << methodName(method) << " after " << delay.count() << "ms \"" << bytes
                  << "\"\n";
            writer.enqueue(method, bytes, delay);
            if (chance(50)) {
                runMainLoopFor(std::chrono::milliseconds(pick(60)));
                checkStep("write");
            }
        } else if (action < 84) {
            // The open question gets its answer now; or an answer is queued for the next one.
            if (alerts->openCount() > 0) {
                const bool reload = chance(50);
                trail << i << ": answer " << (reload ? "reload" : "keep mine") << "\n";
                model.reloadAnswered = reload;
                alerts->answer(reload ? alertFirstButton : alertSecondButton);
                // The answer is applied once the question has ended (or has become a new one).
                runMainLoopUntil([&] { return !document->isExternalChangePromptOpen() || alerts->openCount() > 0; },
                                 2s);
                // Applied by now, or (a late "Reload" on an outdated change) the disk was looked
                // at afresh: either way the answer no longer allows a reload.
                model.reloadAnswered = false;
            } else if (chance(30) && !(model.answerQueued && alerts->alerts().size() == model.alertsWhenQueued) &&
                       !model.reloadQueued) {
                const bool reload = chance(50);
                trail << i << ": queue answer " << (reload ? "reload" : "keep mine") << "\n";
                model.answerQueued = true;
                model.reloadQueued = reload;
                model.alertsWhenQueued = alerts->alerts().size();
                alerts->queueAnswer(reload ? alertFirstButton : alertSecondButton);
            } else {
                trail << i << ": pump\n";
                runMainLoopFor(std::chrono::milliseconds(pick(80)));
            }
            checkStep("answer");
        } else if (action < 92) {
            quiesce();
            trail << i << ": quiesce (prompt open: " << alerts->openCount() << ")\n";
            checkStep("quiesce");
            checkCleanShowsDisk(deliveredWrites);
        } else {
            trail << i << ": revert";
            model.reverting = true;
            auto reverted = penvarro::platform::runBlocking(document->revertToContentsOfURL(document->fileURL()));
            model.reverting = false;
            trail << (reverted ? " ok" : " failed") << "\n";
            if (reverted) model.dirty = false;
            checkStep("revert");
        }
        if (::testing::Test::HasFatalFailure()) return;
    }

    // The end: the question (if any) is answered "Keep My Changes", the user saves until the
    // save goes through, and the disk holds the text.
    trail << "end\n";
    quiesce();
    for (int attempt = 0; attempt < 20; ++attempt) {
        while (alerts->openCount() > 0) {
            model.reloadAnswered = false;
            alerts->answer(alertSecondButton);
            runMainLoopFor(5ms);
        }
        if (!model.dirty && !document->isDocumentEdited() && std::filesystem::exists(path)) break;
        auto result = save(*document, SaveReason::manualSave);
        ASSERT_TRUE(result);
        if (result->kind() == Kind::saved) {
            model.dirty = false;
            break;
        }
        quiesce();
    }
    checkStep("final save");
    ASSERT_FALSE(model.dirty) << "the final save never went through\nsteps:\n" << trail.str();
    quiesce();
    checkStep("final quiesce");
    if (alerts->openCount() == 0) {
        auto problem = diskHoldsText();
        if (problem) {
            // A clean document's file may have changed after the loop; it must then show it.
            checkCleanShowsDisk(writer.started());
        }
    }

    // A last change by the other program reaches the clean document.
    const std::string last = "last\nfrom them " + std::to_string(seed % 1000);
    writer.enqueue(WriteMethod::inPlace, last, 0ms);
    ASSERT_TRUE(
        runMainLoopUntil([&] { return writer.idle() && *document->contentBuffer().sharedContent() == last; }, 5s))
        << "clean document never showed the last change; it shows \"" << *document->contentBuffer().sharedContent()
        << "\", prompts open " << alerts->openCount() << "\nsteps:\n"
        << trail.str();
    quiesce();
    checkStep("last change");
    EXPECT_EQ(alerts->openCount(), 0u);
    document->close();
}

// A replacer after whose rename another program at once rewrites the file in place with as
// many bytes and puts its modification time back, before the document looks at the file.
struct OvertakenReplacer : AtomicDocumentFileReplacing {
    std::string theirs;
    penvarro::platform::Result<void, FileError> replace(std::string_view bytes, const FileURL& url,
                                                        const penvarro::platform::FilePresenter* presenter) override {
        auto result = real.replace(bytes, url, presenter);
        if (result && !theirs.empty()) {
            std::thread([&] {
                struct stat st {};
                ::stat(url.path().c_str(), &st);
                std::string bytes = theirs;
                bytes.resize(static_cast<std::size_t>(st.st_size), 'z');
                FILE* f = std::fopen(url.path().c_str(), "r+b");
                std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::fclose(f);
                struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
                ::utimensat(AT_FDCWD, url.path().c_str(), times, 0);
            }).join();
            theirs.clear();
        }
        return result;
    }
    DefaultAtomicDocumentFileReplacer real;
};

} // namespace

TEST_F(DocumentStressTests, WriteRightAfterASaveIsNotTakenForTheSave) {
    auto replacer = std::make_shared<OvertakenReplacer>();
    writer = std::make_shared<DocumentFileWriter>(replacer, std::make_shared<DefaultInPlaceDocumentFileWriter>());
    auto path = dir.write("a.md", "one");
    auto document = open(path);
    std::vector<std::string> reloaded;
    document->onExternalChange = [&](const std::string& text) { reloaded.push_back(text); };
    runMainLoopFor(30ms);
    edit(*document, "mine");
    replacer->theirs = "them";
    auto result = save(*document, SaveReason::manualSave);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), Kind::saved);
    ASSERT_EQ(readFile(path), "them");
    // The document's text was saved, so the other program's text is shown without a question.
    ASSERT_TRUE(runMainLoopUntil([&] { return !reloaded.empty(); }, 3s));
    EXPECT_EQ(*document->contentBuffer().sharedContent(), "them");
    EXPECT_EQ(versions->snapshots().back().text, "mine") << "the saved text is kept as a version";
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(DocumentStressTests, DocumentAndAnotherWriterNeverLoseTheUsersText) {
    debounce = 20ms;
    reconciliationTimeout = 400ms;
    const std::uint64_t seed = baseSeed();
    const int rounds = std::getenv("PENVARRO_STRESS_SEED") ? 1 : 10;
    // A hang is a failure too: name the seed before giving up.
    std::atomic<bool> finished{false};
    std::atomic<std::uint64_t> current{seed};
    std::thread watchdog([&] {
        for (int i = 0; i < 900 && !finished; ++i) std::this_thread::sleep_for(100ms);
        if (!finished) {
            std::fprintf(stderr, "DocumentStressTests hung; seed %llu\n",
                         static_cast<unsigned long long>(current.load()));
            std::abort();
        }
    });
    for (int round = 0; round < rounds && !HasFailure(); ++round) {
        current = seed + static_cast<std::uint64_t>(round);
        alerts = std::make_shared<ScriptedAlertPresenter>();
        versions = std::make_shared<ScriptedVersionHistoryService>();
        runOnce(current);
        if (HasFailure())
            std::fprintf(stderr, "DocumentStressTests failed with seed %llu\n",
                         static_cast<unsigned long long>(current.load()));
    }
    finished = true;
    watchdog.join();
}

} // namespace documentStressTests
