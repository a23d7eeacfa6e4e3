#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/AboutSupportInfo.h"
#include "model/FeedbackDraft.h"
#include "model/FeedbackPayload.h"
#include "model/UUID.h"
#include "platform/Async.h"

namespace penvarro::settings {

// What sending feedback answered: sent, or a line telling the user why not.
struct FeedbackSendOutcome {
    bool sent = false;
    std::string message;
};

// Delivers a payload; given by the program (the settings layer cannot reach the sender).
using FeedbackSender = std::function<platform::Task<FeedbackSendOutcome>(model::FeedbackPayload)>;

// The feedback form without widgets: the draft, its screenshots (at most four, no duplicates,
// read on a worker), sending and the status line. The draft survives closing the window; only
// a successful send empties it. Main thread.
class FeedbackFormModel {
public:
    static constexpr std::size_t maximumAttachments = 4;
    // Shown when the sender itself fails.
    static constexpr const char* sendFailedText = "Your feedback could not be sent. Please try again later.";

    FeedbackFormModel(model::AboutSupportInfo info, FeedbackSender send);
    ~FeedbackFormModel();
    FeedbackFormModel(const FeedbackFormModel&) = delete;
    FeedbackFormModel& operator=(const FeedbackFormModel&) = delete;

    // Called on every change of what the form shows.
    void setOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }
    // Called after a successful send (the window closes).
    void setOnClose(std::function<void()> handler) { onClose_ = std::move(handler); }

    const model::FeedbackDraft& draft() const { return draft_; }
    void setMessage(std::string message);
    void setEmail(std::string email);

    // "2/4 images".
    std::string countText() const;
    // The line under the privacy note; none until a send did not go through.
    const std::optional<std::string>& statusMessage() const { return statusMessage_; }
    // Send is enabled: the draft can be submitted and no send is under way.
    bool canSend() const;

    // Reads the files on a worker, one after the other in the order given, and adds each image
    // that fits; once the draft holds four, the rest are not read. Files that are not images,
    // unreadable, too large or duplicates (same name and same bytes) are left out silently.
    platform::Task<void> addAttachments(std::vector<std::filesystem::path> files);
    // The same, started from the view: runs on its own and is cancelled with the model.
    void startAddingAttachments(std::vector<std::filesystem::path> files);
    // Adds one attachment read elsewhere, unless the draft is full or holds a duplicate.
    bool addAttachment(model::FeedbackAttachment attachment);
    void removeAttachment(const model::UUID& id);

    // Sends the draft with the diagnostics. Sent: the draft empties and the window closes.
    // Anything else keeps the draft and the window and shows the outcome's line.
    platform::Task<void> send();
    void startSending();

private:
    void changed();
    void forgetFinishedTasks();

    model::AboutSupportInfo info_;
    FeedbackSender send_;
    std::function<void()> onChange_;
    std::function<void()> onClose_;
    model::FeedbackDraft draft_;
    std::optional<std::string> statusMessage_;
    bool sending_ = false;
    std::vector<platform::DetachedTask> tasks_;
};

} // namespace penvarro::settings
