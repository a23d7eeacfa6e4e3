#include "settings/FeedbackFormModel.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/Log.h"
#include "settings/FeedbackAttachmentReader.h"

namespace penvarro::settings {

namespace {

const platform::Logger& feedbackFormModelLog() {
    static const platform::Logger log{"com.penvarro.app", "Feedback"};
    return log;
}

} // namespace

FeedbackFormModel::FeedbackFormModel(model::AboutSupportInfo info, FeedbackSender send)
    : info_(std::move(info)), send_(std::move(send)) {}

FeedbackFormModel::~FeedbackFormModel() {
    for (const auto& task : tasks_) task.cancel();
}

void FeedbackFormModel::changed() {
    if (onChange_) onChange_();
}

void FeedbackFormModel::setMessage(std::string message) {
    if (draft_.message == message) return;
    draft_.message = std::move(message);
    changed();
}

void FeedbackFormModel::setEmail(std::string email) {
    if (draft_.email == email) return;
    draft_.email = std::move(email);
    changed();
}

std::string FeedbackFormModel::countText() const {
    return std::to_string(draft_.attachments.size()) + "/" + std::to_string(maximumAttachments) + " images";
}

bool FeedbackFormModel::canSend() const {
    return !sending_ && draft_.canSubmit();
}

bool FeedbackFormModel::addAttachment(model::FeedbackAttachment attachment) {
    if (draft_.attachments.size() >= maximumAttachments) return false;
    const bool duplicate = std::any_of(draft_.attachments.begin(), draft_.attachments.end(), [&](const auto& kept) {
        return kept.filename == attachment.filename && kept.data == attachment.data;
    });
    if (duplicate) return false;
    draft_.attachments.push_back(std::move(attachment));
    changed();
    return true;
}

platform::Task<void> FeedbackFormModel::addAttachments(std::vector<std::filesystem::path> files) {
    for (auto& file : files) {
        if (draft_.attachments.size() >= maximumAttachments) co_return;
        auto read = [file = std::move(file)] { return readFeedbackAttachment(file); };
        auto attachment = co_await platform::runInBackground(std::move(read));
        if (attachment) addAttachment(std::move(*attachment));
    }
}

void FeedbackFormModel::forgetFinishedTasks() {
    std::erase_if(tasks_, [](const platform::DetachedTask& task) { return task.isFinished(); });
}

void FeedbackFormModel::startAddingAttachments(std::vector<std::filesystem::path> files) {
    forgetFinishedTasks();
    tasks_.push_back(platform::detach(addAttachments(std::move(files))));
}

void FeedbackFormModel::removeAttachment(const model::UUID& id) {
    const auto removed = std::erase_if(draft_.attachments, [&](const auto& attachment) { return attachment.id == id; });
    if (removed > 0) changed();
}

platform::Task<void> FeedbackFormModel::send() {
    if (!canSend() || !send_) co_return;
    sending_ = true;
    changed();
    FeedbackSendOutcome outcome;
    try {
        outcome = co_await send_(model::FeedbackDraft::makePayload(draft_, info_));
    } catch (const platform::CancelledError&) {
        throw; // the model is going away
    } catch (const std::exception&) {
        outcome = {false, sendFailedText};
    }
    sending_ = false;
    if (outcome.sent) {
        feedbackFormModelLog().notice("Feedback sent");
        draft_ = {};
        statusMessage_.reset();
        changed();
        if (onClose_) onClose_();
        co_return;
    }
    if (outcome.message.empty()) outcome.message = sendFailedText;
    feedbackFormModelLog().notice("Feedback not sent: {}", platform::pub(outcome.message));
    statusMessage_ = std::move(outcome.message);
    changed();
}

void FeedbackFormModel::startSending() {
    forgetFinishedTasks();
    tasks_.push_back(platform::detach(send()));
}

} // namespace penvarro::settings
