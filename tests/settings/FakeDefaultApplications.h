#pragma once

// The desktop's default-application store as a table, for the General pane's tests: claims are
// recorded and change the table as GIO would; an answer can be held back for a while, as the
// desktop's first scan of every .desktop file does.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/DefaultApplicationManaging.h"
#include "cli/DefaultEditorService.h"

namespace penvarro::settings::testkit {

inline const cli::ApplicationInfo& ownApplication() {
    static const cli::ApplicationInfo info{std::string(cli::DefaultEditorService::releaseApplicationID), "Penvarro"};
    return info;
}

class FakeDefaultApplications final : public cli::DefaultApplicationManaging {
public:
    bool knowsType(const std::string&) override { return true; }
    std::optional<cli::ApplicationInfo> defaultApplication(const std::string& type) override {
        std::chrono::milliseconds wait{};
        {
            std::lock_guard lock(mutex_);
            wait = std::exchange(answerDelay_, std::chrono::milliseconds{0});
        }
        // The background query takes this long; the main loop is not held.
        if (wait.count() > 0) std::this_thread::sleep_for(wait);
        std::lock_guard lock(mutex_);
        if (auto found = defaults_.find(type); found != defaults_.end()) return found->second;
        return fallback_;
    }
    bool hasApplication(const std::string& id) override { return id == ownApplication().id; }
    std::optional<std::string> setDefaultApplication(const std::string& id, const std::string& type) override {
        std::lock_guard lock(mutex_);
        claims_.push_back(type);
        defaults_[type] = id == ownApplication().id ? ownApplication() : cli::ApplicationInfo{id, id};
        return std::nullopt;
    }

    void setDefault(const std::string& type, std::optional<cli::ApplicationInfo> app) {
        std::lock_guard lock(mutex_);
        if (app) {
            defaults_[type] = *app;
        } else {
            defaults_.erase(type);
        }
    }
    // What every type not set opens with.
    void setFallback(std::optional<cli::ApplicationInfo> app) {
        std::lock_guard lock(mutex_);
        fallback_ = std::move(app);
    }
    // The next query answers only after `delay`.
    void delayNextAnswer(std::chrono::milliseconds delay) {
        std::lock_guard lock(mutex_);
        answerDelay_ = delay;
    }
    std::vector<std::string> claims() {
        std::lock_guard lock(mutex_);
        return claims_;
    }

private:
    std::mutex mutex_;
    std::map<std::string, cli::ApplicationInfo> defaults_;
    std::optional<cli::ApplicationInfo> fallback_;
    std::chrono::milliseconds answerDelay_{0};
    std::vector<std::string> claims_;
};

} // namespace penvarro::settings::testkit
