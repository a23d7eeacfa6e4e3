// The HTML preview's answers to its page's fetches, and the names the program shows, through the
// built program: started as a child process on the test's X display with a fresh home folder and
// a private session bus, its stall watchdog on.

#include <string>

#include "AppEndToEndSupport.h"

namespace previewRepliesEndToEndTests {

namespace {

struct PreviewRepliesTest : AppEndToEndTest {
    // Clicks the preview's "Allow scripts" button (at the right end of the notice below the
    // page) until the program says the page's scripts are allowed.
    bool allowScripts(Program& program, const std::string& page) {
        const Window window = mainWindow(program);
        if (window == 0) return false;
        const std::string allowed = "[HTMLPreview] Scripts allowed for " + page;
        return eventually([&] {
                   const auto [width, height] = keyboard.size(window);
                   keyboard.click(window, width - 60, height - 24);
                   return eventually([&] { return program.log().find(allowed) != std::string::npos; }, 3s) ||
                          !program.running();
               }) &&
               program.log().find(allowed) != std::string::npos;
    }
};

// The stalls logged after the first line holding `from` and before the first later line holding
// `to`.
std::vector<LoggedStall> stallsBetween(const std::string& log, const std::string& from, const std::string& to) {
    const auto start = log.find(from);
    if (start == std::string::npos) return {};
    const auto end = log.find(to, start);
    return stallsLogged(log.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

} // namespace

// A page reads 60 MiB of control characters and 60 MiB of binary bytes from its folder. Both
// reach it byte for byte, and the program's main loop keeps turning while they are prepared:
// while each large reply is on its way the page asks for small files one after another, and the
// program answers some of them before the large one. A reply built on the main thread (which
// held it for 5 to 20 s) comes back before any request the page sent after it.
TEST_F(PreviewRepliesTest, LargeRepliesReachThePageWhileTheMainLoopKeepsTurning) {
    constexpr std::size_t size = 60u << 20;
    std::string controls(size, '\0');
    std::string binary(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        controls[i] = static_cast<char>(1 + i % 31);
        binary[i] = static_cast<char>((i * 7 + i / 4096) % 256);
    }
    // The page's sum of each file: its length and a hash of every byte in order.
    auto sum = [](const std::string& bytes) {
        std::uint32_t total = 0;
        for (unsigned char c : bytes) total = (total * 31 + c) % 1000003u;
        return std::to_string(bytes.size()) + "-" + std::to_string(total);
    };
    const std::string expected = sum(controls) + "-" + sum(binary);
    file("controls.txt", controls);
    file("binary.bin", binary);
    // Each step asks for a file that is not there, which the program logs by name. `sum` counts
    // the small requests answered while its large one was on its way.
    file("page.html", "<!doctype html><html><body><p>replies</p><script>"
                      "let asked = 0;"
                      "async function sum(name) {"
                      "  let replied = false;"
                      "  const reply = fetch(name).then((r) => { replied = true; return r; });"
                      "  let answered = 0;"
                      "  while (!replied) {"
                      "    await fetch('meanwhile-' + (++asked) + '.txt').catch(() => {});"
                      "    if (!replied) answered++;"
                      "    await new Promise((r) => setTimeout(r, 5));"
                      "  }"
                      "  const b = new Uint8Array(await (await reply).arrayBuffer());"
                      "  let t = 0; for (let i = 0; i < b.length; i++) t = (t * 31 + b[i]) % 1000003;"
                      "  return { sum: b.length + '-' + t, answered: answered }; }"
                      "(async () => {"
                      "  await fetch('marker-start.txt').catch(() => {});"
                      "  const a = await sum('controls.txt');"
                      "  const b = await sum('binary.bin');"
                      "  await fetch('marker-done-' + a.sum + '-' + b.sum + '-answered-' + a.answered + '-' +"
                      "              b.answered + '.txt').catch(() => {});"
                      "})();</script></body></html>");
    controls = binary = std::string();
    auto program = launch({(files / "page.html").string()});
    ASSERT_TRUE(eventually([&] {
        return program->log().find("[HTMLPreview] Scripts are off for page.html") != std::string::npos ||
               !program->running();
    })) << program->log();
    ASSERT_TRUE(allowScripts(*program, "page.html")) << program->log();
    const std::string done = "Resource missing: marker-done-";
    ASSERT_TRUE(eventually([&] { return program->log().find(done) != std::string::npos || !program->running(); }))
        << program->log();
    const std::string log = program->log();
    const auto at = log.find(done) + done.size();
    const std::string reported = log.substr(at, log.find(".txt", at) - at);
    const std::string answered = "-answered-";
    const auto split = reported.find(answered);
    ASSERT_NE(split, std::string::npos) << reported;
    EXPECT_EQ(reported.substr(0, split), expected) << "what the page read";
    // How many small requests the program answered while each large reply was prepared.
    int duringControls = 0;
    int duringBinary = 0;
    ASSERT_EQ(std::sscanf(reported.c_str() + split + answered.size(), "%d-%d", &duringControls, &duringBinary), 2)
        << reported;
    std::printf("[replies] requests answered meanwhile: %d (controls.txt), %d (binary.bin)\n", duringControls,
                duringBinary);
    EXPECT_GE(duringControls, 1) << "the main loop answered nothing while controls.txt was prepared";
    EXPECT_GE(duringBinary, 1) << "the main loop answered nothing while binary.bin was prepared";
    // The longest turns while the replies went, for a look (a figure, not a check: a busy
    // machine makes any turn long).
    for (const auto& stall : stallsBetween(log, "Resource missing: marker-start.txt", done))
        std::printf("[stalls] while the replies went: %s\n", stall.text.c_str());
    EXPECT_TRUE(program->running()) << program->exitDescription() << "\n" << program->log();
    quitAndExpectCleanExit(*program);
}

// A page posts bodies of 128 MiB of U+0001 to the reply handler, as the body itself, as its "url"
// and beside a short "url", each after the same three with one character (the control). Each
// is refused or answered as a short one is, and the program's memory never holds the body as
// text: it peaks far below the six-fold JSON of one body (768 MiB). The main loop's longest
// turns while each message was answered are printed (a figure: the stall check itself is the
// harness's).
TEST_F(PreviewRepliesTest, HugePostedBodiesAreAnsweredWithoutBeingConverted) {
    file("sheet.css", "body{}");
    file("page.html",
         "<!doctype html><html><body><p>posts</p><script>"
         "const handler = window.webkit.messageHandlers.penvarroStaticHTMLResource;"
         "const note = (name) => fetch(name + '.txt').catch(() => {});"
         "async function post(label, body) {"
         "  await note('marker-before-' + label);"
         "  let outcome;"
         "  try { const r = await handler.postMessage(body); outcome = r.text === 'body{}' ? 'read' : 'odd'; }"
         "  catch (e) { outcome = e.message === 'Invalid local resource request' ? 'invalid' : 'other'; }"
         "  await note('marker-after-' + label + '-' + outcome); }"
         "(async () => {"
         "  const sheet = 'penvarro-local://preview/sheet.css';"
         "  for (const [size, name] of [[1, 'control'], [128 << 20, 'huge']]) {"
         "    const body = '\\u0001'.repeat(size);"
         "    await post(name + '-body', body);"
         "    await post(name + '-url', {url: body});"
         "    await post(name + '-beside', {url: sheet, pad: body});"
         "  }"
         "  await note('marker-done');"
         "})();</script></body></html>");
    auto program = launch({(files / "page.html").string()});
    ASSERT_TRUE(eventually([&] {
        return program->log().find("[HTMLPreview] Scripts are off for page.html") != std::string::npos ||
               !program->running();
    })) << program->log();
    ASSERT_TRUE(allowScripts(*program, "page.html")) << program->log();
    ASSERT_TRUE(program->logs("Resource missing: marker-done.txt")) << program->log();
    const long peakKilobytes = [&] {
        std::ifstream status("/proc/" + std::to_string(program->pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
        return 0L;
    }();
    const std::string log = program->log();
    for (const char* size : {"control", "huge"}) {
        for (const auto& [form, outcome] : std::vector<std::pair<std::string, std::string>>{
                 {"body", "invalid"}, {"url", "invalid"}, {"beside", "read"}}) {
            const std::string label = std::string(size) + "-" + form;
            EXPECT_NE(log.find("Resource missing: marker-after-" + label + "-" + outcome + ".txt"), std::string::npos)
                << label;
            long longest = 0;
            for (const auto& stall : stallsBetween(log, "Resource missing: marker-before-" + label + ".txt",
                                                   "Resource missing: marker-after-" + label)) {
                longest = std::max(longest, stall.ms);
                std::printf("[posts] %s: %s\n", label.c_str(), stall.text.c_str());
            }
            std::printf("[posts] %s: longest main-loop turn %ld ms (0: none over the watchdog's 50 ms)\n",
                        label.c_str(), longest);
        }
    }
    std::printf("[posts] the program's peak resident memory: %ld MiB\n", peakKilobytes / 1024);
    EXPECT_LT(peakKilobytes, 1024L * 1024) << "the program held a posted body as text";
    EXPECT_TRUE(program->running()) << program->exitDescription() << "\n" << program->log();
    quitAndExpectCleanExit(*program);
}

// A file whose name holds a line separator, opened once: the next start lists it in Open Recent
// on one row, the separator shown as U+FFFD.
TEST_F(PreviewRepliesTest, AFileNameWithALineSeparatorTakesOneOpenRecentRow) {
    const auto separated = file("two\xE2\x80\xA8rows.md", "# Two rows\n");
    {
        auto program = launch({separated.string()});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        quitAndExpectCleanExit(*program);
    }
    auto program = launch({file("plain.md", "# Plain\n").string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    std::string menus;
    ASSERT_TRUE(eventually([&] {
        menus = menuBarText({"LC_ALL=C.UTF-8"});
        return menus.find("plain.md") != std::string::npos || !program->running();
    })) << menus;
    EXPECT_NE(menus.find("two\xEF\xBF\xBDrows.md"), std::string::npos) << menus;
    EXPECT_EQ(menus.find("\xE2\x80\xA8"), std::string::npos) << menus;
    EXPECT_EQ(menus.find("\\u2028"), std::string::npos) << menus;
    quitAndExpectCleanExit(*program);
}

} // namespace previewRepliesEndToEndTests
