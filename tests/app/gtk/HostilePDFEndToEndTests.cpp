// PDFs whose pages decode to gigabytes, each spelled so that no reading of its image
// dictionaries sees a large image, through the built program: the page that draws one shows its
// placeholder, the first page shows, and the peak memory of the program with its processes (its
// decoders among them, those that ended included) stays under 1.5 GiB. A plain PDF is the control.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include "../../preview/HostilePDFs.h"
#include "AppEndToEndSupport.h"

namespace hostilePDFEndToEndTests {

namespace {

struct HostilePDFTest : AppEndToEndTest {
    // The largest peak a decoder that ended reported, in kB: an ended process is no longer in the
    // tree, so it is added to the tree's peak (an upper bound: it never ran beside the one that
    // replaced it).
    static long endedDecoderPeak(const std::string& log) {
        static const std::regex ended("Decoder pdf ended: [^\\n]* peak ([0-9]+) kB");
        long peak = 0;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), ended); it != std::sregex_iterator(); ++it)
            peak = std::max(peak, std::stol((*it)[1].str()));
        return peak;
    }

    long peakKilobytes(Program& program, const std::string& name) {
        const long tree = processTreePeakKilobytes(program.pid());
        const long ended = endedDecoderPeak(program.log());
        std::printf("peak resident memory with %s: %ld kB (the program and its processes %ld kB, an ended decoder "
                    "%ld kB)\n",
                    name.c_str(), tree + ended, tree, ended);
        RecordProperty(name, static_cast<int>(tree + ended));
        return tree + ended;
    }
};

// Each layout: the first page is drawn, the second shows why it is not (the decoder that drew it
// ended at its memory cap, or the image scan refused it first), the program runs on and the whole
// tree stays small. The control,
// a plain two-page PDF, is drawn whole.
TEST_F(HostilePDFTest, EachLayoutShowsItsPlaceholderAndTheTreeStaysSmall) {
    penvarro::test::writeBoxPDF(files / "control.pdf", 2, 0.2, 0.4, 0.8);
    auto control = launch({(files / "control.pdf").string()});
    ASSERT_TRUE(control->logs("[PDFView] Showing control.pdf: 2 pages")) << control->log();
    ASSERT_TRUE(control->logs("[PDFView] Shown pages drawn")) << control->log();
    EXPECT_EQ(control->log().find("not shown"), std::string::npos) << control->log();
    const long controlPeak = peakKilobytes(*control, "control.pdf");
    EXPECT_LT(controlPeak, 1536 * 1024);
    control.reset();

    for (const auto& [how, name] : penvarro::test::hostilePDFNames()) {
        std::ofstream(files / name, std::ios::binary) << penvarro::test::hostilePDF(how);
        auto program = launch({(files / name).string()});
        ASSERT_TRUE(program->logs("[PDFView] Showing " + name + ": 2 pages")) << name << program->log();
        // The decoder ended at its cap, or the image scan refused the page first (for a size it can
        // read, as in an update that redefines an image).
        const std::string capped = "PDF page 2 not shown (memory cap)";
        const std::string scanned = "its pages with images are not rendered";
        ASSERT_TRUE(eventually([&] {
            const auto log = program->log();
            return log.find(capped) != std::string::npos || log.find(scanned) != std::string::npos ||
                   !program->running();
        })) << name;
        ASSERT_TRUE(program->log().find(capped) != std::string::npos ||
                    program->log().find(scanned) != std::string::npos)
            << name << program->log();
        std::printf("%s: %s\n", name.c_str(),
                    program->log().find(capped) != std::string::npos ? "the decoder ended at its cap"
                                                                     : "refused by the image scan");
        ASSERT_TRUE(program->logs("[PDFView] Shown pages drawn")) << name << program->log();
        EXPECT_EQ(program->log().find("PDF page 1 not shown"), std::string::npos) << name << program->log();
        ASSERT_TRUE(program->running()) << name << program->log();
        EXPECT_LT(peakKilobytes(*program, name), 1536 * 1024) << name;
    }
}

} // namespace

} // namespace hostilePDFEndToEndTests
