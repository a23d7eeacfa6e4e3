#pragma once

#include <gtkmm.h>

#include <array>
#include <filesystem>
#include <vector>

#include "platform/Async.h"
#include "settings/FeedbackFormModel.h"
#include "settings/PlaceholderTextEditor.h"

namespace penvarro::settings {

// The feedback form: message, optional e-mail, up to four screenshots (from a chooser or
// dropped), the privacy note, the status line, Cancel and Send Feedback. It binds a
// FeedbackFormModel, which holds everything the form shows. Main thread.
class FeedbackView : public Gtk::Box {
public:
    static constexpr int formWidth = 560;

    // `onCancel` runs for Cancel (the window closes; the draft stays).
    FeedbackView(FeedbackFormModel& model, std::function<void()> onCancel);
    ~FeedbackView() override;

    FeedbackFormModel& model() { return model_; }
    PlaceholderTextEditor& messageEditor() { return message_; }
    Gtk::Entry& emailEntry() { return email_; }
    Gtk::Button& sendButton() { return send_; }
    Gtk::Label& countLabel() { return count_; }
    Gtk::Label& statusLabel() { return status_; }
    Gtk::Box& attachmentList() { return attachments_; }

    // Files dropped on the drop zone: handed to the model in the order given.
    void dropFiles(std::vector<std::filesystem::path> files);

private:
    void refresh();
    void rebuildAttachmentList();
    void chooseScreenshots();

    FeedbackFormModel& model_;
    std::function<void()> onCancel_;
    PlaceholderTextEditor message_;
    Gtk::Entry email_;
    Gtk::Button attach_;
    Gtk::Label count_;
    Gtk::Box dropZone_{Gtk::Orientation::HORIZONTAL, 12};
    Gtk::Box attachments_{Gtk::Orientation::VERTICAL, 6};
    Gtk::Label status_;
    Gtk::Button cancel_{"Cancel"};
    Gtk::Button send_;
    std::vector<model::UUID> listed_;
    std::vector<platform::DetachedTask> choosers_;
    std::array<sigc::connection, 3> dropConnections_;
};

} // namespace penvarro::settings
