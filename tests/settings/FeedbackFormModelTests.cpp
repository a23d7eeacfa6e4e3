#include "settings/FeedbackFormModel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "settings/FeedbackAttachmentReader.h"

namespace feedbackFormModelTests {

using namespace penvarro;
using namespace penvarro::settings;

namespace {

const std::string kPNG = "\x89PNG\r\n\x1a\n";

// A sender that answers what the test says and remembers what it was given.
struct FakeSender {
    FeedbackSendOutcome answer;
    std::vector<model::FeedbackPayload> payloads;

    FeedbackSender sender() {
        return [this](model::FeedbackPayload payload) -> platform::Task<FeedbackSendOutcome> {
            payloads.push_back(std::move(payload));
            co_return answer;
        };
    }
};

class FeedbackFormModelTest : public testing::Test {
protected:
    FakeSender fake;
    FeedbackFormModel form{model::AboutSupportInfo::current(), fake.sender()};
    test::TempDir dir;

    void add(std::vector<std::filesystem::path> files) { platform::runBlocking(form.addAttachments(std::move(files))); }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& attachment : form.draft().attachments) result.push_back(attachment.filename);
        return result;
    }
};

TEST_F(FeedbackFormModelTest, KeepsFourImagesAndNeverReadsTheRest) {
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 1000; ++i)
        files.push_back(dir.write("shot" + std::to_string(i) + ".png", kPNG + std::to_string(i)));
    add(files);
    EXPECT_EQ(names(), (std::vector<std::string>{"shot0.png", "shot1.png", "shot2.png", "shot3.png"}));
    EXPECT_EQ(form.countText(), "4/4 images");
    add({dir.write("fifth.png", kPNG + "5")});
    EXPECT_EQ(form.draft().attachments.size(), 4u) << "a fifth attachment is skipped";
}

TEST_F(FeedbackFormModelTest, DuplicatesByNameAndBytesAreSkipped) {
    const auto first = dir.write("a/shot.png", kPNG + "one");
    const auto sameBytes = dir.write("b/shot.png", kPNG + "one");
    const auto otherBytes = dir.write("c/shot.png", kPNG + "two");
    const auto otherName = dir.write("copy.png", kPNG + "one");
    add({first, first, sameBytes, otherBytes, otherName});
    EXPECT_EQ(names(), (std::vector<std::string>{"shot.png", "shot.png", "copy.png"}));
    EXPECT_NE(form.draft().attachments[0].data, form.draft().attachments[1].data) << "same name, other bytes";
    EXPECT_EQ(form.countText(), "3/4 images");
}

TEST_F(FeedbackFormModelTest, OnlyImagesByNameAreKept) {
    struct Case {
        std::string name;
        std::optional<std::string> contentType;
    };
    const std::vector<Case> cases = {
        {"shot.png", "image/png"},   {"photo.JPG", "image/jpeg"},   {"anim.gif", "image/gif"},
        {"notes.txt", std::nullopt}, {"noextension", std::nullopt}, {"picture.zzimage", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(feedbackImageContentType(c.name), c.contentType);
        const auto read = readFeedbackAttachment(dir.write(c.name, kPNG));
        EXPECT_EQ(read.has_value(), c.contentType.has_value());
        if (read) {
            EXPECT_EQ(read->contentType, *c.contentType);
        }
    }
    // A folder named like an image is no file.
    std::filesystem::create_directory(dir / "folder.png");
    EXPECT_FALSE(readFeedbackAttachment(dir / "folder.png"));
}

TEST_F(FeedbackFormModelTest, FilesThatAreNotPlainOrTooLargeAreRefusedWithoutReading) {
    // A 2 GB sparse file: refused from its size alone.
    const auto big = dir / "big.png";
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(2) << 30), 0);
        ::close(fd);
    }
    const auto atLimit = dir / "limit.png";
    std::filesystem::resize_file(dir.write("limit.png", ""), maximumFeedbackAttachmentBytes);
    const auto overLimit = dir / "over.png";
    std::filesystem::resize_file(dir.write("over.png", ""), maximumFeedbackAttachmentBytes + 1);
    // A FIFO without a writer: opening it must not block, and it is not read.
    const auto fifo = dir / "x.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    EXPECT_FALSE(readFeedbackAttachment(big));
    EXPECT_FALSE(readFeedbackAttachment(overLimit));
    EXPECT_FALSE(readFeedbackAttachment(fifo));
    EXPECT_FALSE(readFeedbackAttachment("/dev/null/x.png"));
    EXPECT_FALSE(readFeedbackAttachment(dir / "vanished.png"));
    const auto kept = readFeedbackAttachment(atLimit);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->data.size(), maximumFeedbackAttachmentBytes);

    add({big, fifo, overLimit, dir / "vanished.png"});
    EXPECT_TRUE(form.draft().attachments.empty());
}

TEST_F(FeedbackFormModelTest, RemovingOneKeepsTheOrder) {
    add({dir.write("1.png", kPNG + "1"), dir.write("2.png", kPNG + "2"), dir.write("3.png", kPNG + "3")});
    ASSERT_EQ(form.draft().attachments.size(), 3u);
    form.removeAttachment(form.draft().attachments[1].id);
    EXPECT_EQ(names(), (std::vector<std::string>{"1.png", "3.png"}));
    form.removeAttachment(model::UUID::random());
    EXPECT_EQ(names().size(), 2u);
}

TEST_F(FeedbackFormModelTest, OnlyASuccessfulSendEmptiesTheDraftAndCloses) {
    int closes = 0;
    form.setOnClose([&] { ++closes; });
    EXPECT_FALSE(form.canSend()) << "a message is required";
    form.setMessage("  \n ");
    EXPECT_FALSE(form.canSend());
    form.setMessage("Hello");
    form.setEmail("someone@example.org");
    add({dir.write("shot.png", kPNG)});
    ASSERT_TRUE(form.canSend());

    struct Case {
        FeedbackSendOutcome answer;
        std::string line;
    };
    const std::vector<Case> refusals = {
        {{false, "Feedback is not available in this build."}, "Feedback is not available in this build."},
        {{false, "Your feedback could not be sent. Please try again later."},
         "Your feedback could not be sent. Please try again later."},
        {{false, ""}, FeedbackFormModel::sendFailedText},
    };
    for (const auto& c : refusals) {
        fake.answer = c.answer;
        platform::runBlocking(form.send());
        EXPECT_EQ(form.statusMessage(), c.line);
        EXPECT_EQ(form.draft().message, "Hello") << "the draft is kept";
        EXPECT_EQ(form.draft().attachments.size(), 1u);
        EXPECT_EQ(closes, 0) << "the window stays";
    }
    ASSERT_EQ(fake.payloads.size(), 3u);
    EXPECT_EQ(fake.payloads[0].message, "Hello");
    EXPECT_EQ(fake.payloads[0].email, "someone@example.org");
    EXPECT_EQ(fake.payloads[0].attachments.size(), 1u);
    EXPECT_FALSE(fake.payloads[0].diagnostics.empty());

    fake.answer = {true, ""};
    platform::runBlocking(form.send());
    EXPECT_EQ(form.draft(), model::FeedbackDraft{});
    EXPECT_FALSE(form.statusMessage());
    EXPECT_EQ(closes, 1);
}

TEST_F(FeedbackFormModelTest, ASenderThatFailsKeepsTheDraft) {
    FeedbackFormModel failing(model::AboutSupportInfo::current(),
                              [](model::FeedbackPayload) -> platform::Task<FeedbackSendOutcome> {
                                  throw std::runtime_error("no route");
                                  co_return FeedbackSendOutcome{};
                              });
    failing.setMessage("Hello");
    platform::runBlocking(failing.send());
    EXPECT_EQ(failing.statusMessage(), FeedbackFormModel::sendFailedText);
    EXPECT_EQ(failing.draft().message, "Hello");
    EXPECT_TRUE(failing.canSend());
}

} // namespace

} // namespace feedbackFormModelTests
